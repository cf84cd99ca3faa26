#include "tavirapp.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMdiArea>
#include <QScreen>
#include <QTimer>
#include <iostream>
#include <utility>

#include "app/aboutdialog.h"
#include "app/childframe.h"
#include "app/commandids.h"
#include "app/edithistory.h"
#include "app/mainframe.h"
#include "app/windowremote.h"
#include "app/qtuiservices.h"
#include "app/terminationwatch.h"
#include "model/tavirdoc.h"
#include "run/controllerpoll.h"
#include "run/runengine.h"
#include "setup/fmconfig.h"
#include "timeline/tavirview.h"

namespace {

const char* const kSettingsOrganisation = "Local AppWizard-Generated Applications";
const char* const kSettingsApplication = "Vantor-4";
const char* const kCaption = "Vantor-4";
const char* const kUntitledName = "Vantor";
// The framework's title of the Open dialog.
const char* const kOpenDialogTitle = "打开";
const char* const kStopRunQuestion = "A run is in progress. Stop it and close?";

std::unique_ptr<QSettings> OpenSettings(const QString& file) {
    if (!file.isEmpty()) return std::make_unique<QSettings>(file, QSettings::IniFormat);
    return std::make_unique<QSettings>(QString::fromUtf8(kSettingsOrganisation),
                                       QString::fromUtf8(kSettingsApplication));
}

}  // namespace

CTAVIRApp::CTAVIRApp(Options options)
    : m_options(std::move(options)), m_settings(OpenSettings(m_options.settingsFile)), m_recent(*m_settings) {
    if (m_options.ui) {
        m_ui = m_options.ui;
    } else {
        m_qtUi = std::make_unique<CQtUiServices>();
        m_qtUi->SetCloseGate(&m_gate);
        m_ui = m_qtUi.get();
    }
}

CTAVIRApp::~CTAVIRApp() {
    m_termination.reset();
    // The experiment's windows go before the main window, whose clock ends
    // a run still going.
    delete m_viewFrame.data();
    delete m_setupFrame.data();
    m_poll.reset();
    m_history.reset();
    m_doc.reset();
}

bool CTAVIRApp::InitInstance(const std::optional<QString>& file) {
    // Start-up asks the retry question and runs events: a close asked for
    // meanwhile follows once start-up is over.
    const CCloseGate::Nested starting(&m_gate);
    m_termination = std::make_unique<CTerminationWatch>();
    QObject::connect(m_termination.get(), &CTerminationWatch::Requested, &m_gate, [this] { RequestProgramClose(); });
    QObject::connect(m_termination.get(), &CTerminationWatch::ReloadRequested, &m_gate, [this] {
        if (m_frame && m_frame->Remote()) m_frame->Remote()->ReloadAllowList();
    });
    std::string error;
    DeviceChoice device =
        m_options.makeDevice ? m_options.makeDevice() : ChooseDevice(DeviceName(m_options.device), error);
    if (!device.backend) {
        std::cerr << "vantor4: " << error << '\n';
        return false;
    }
    m_frame = std::make_unique<CMainFrame>(*this, std::move(device), *m_ui);
    if (m_qtUi) m_qtUi->SetMainWindow(m_frame.get());
    QObject::connect(m_frame.get(), &CMainFrame::RunStateChanged, m_frame.get(), [this](RunState state) {
        if (state == RunState::Idle) OnRunEnded();
    });
    m_frame->UpdateCommandUI();
    ShowMainWindow();
    // The window is there at once; the connect goes on behind it, and its
    // retry question comes when it has failed.
    m_frame->OnConnectDevice();
    // The experiment's windows take their places in the shown main window.
    QCoreApplication::processEvents();
    if (file && !OpenDocumentFile(*file)) return false;
    return true;
}

void CTAVIRApp::ShowMainWindow() {
    // The whole screen even where no window manager maximises it (Xvfb).
    if (const QScreen* screen = m_frame->screen()) m_frame->setGeometry(screen->availableGeometry());
    m_frame->showMaximized();
    m_frame->UpdateTitle();
}

CTAVIRDoc* CTAVIRApp::GetActiveDoc() const { return (m_viewFrame || m_setupFrame) ? m_doc.get() : nullptr; }

CFmConfig* CTAVIRApp::SetupForm() const { return m_form.data(); }

CChildFrame* CTAVIRApp::Frame(ViewKind kind) const {
    return kind == ViewWindow ? m_viewFrame.data() : m_setupFrame.data();
}

CTAVIRApp::OpenResult CTAVIRApp::ReplaceDocument(const std::optional<QString>& path) {
    if (m_afterRunEnd) return OpenResult::Kept;
    // Read (which tells the controller nothing) before the current experiment
    // closes, so that a file that cannot be read leaves it open; the
    // experiment read is the one that opens, however long the close takes.
    auto doc = std::make_shared<std::unique_ptr<CTAVIRDoc>>(ReadDocument(path));
    if (!*doc) return OpenResult::Unreadable;
    if (!CloseCurrentDocument([this, path, doc] { InstallDocument(path, std::move(*doc)); })) return OpenResult::Kept;
    return m_afterRunEnd ? OpenResult::AfterRun : OpenResult::Opened;
}

CTAVIRDoc* CTAVIRApp::OpenDocumentFile(const std::optional<QString>& path) {
    return ReplaceDocument(path) == OpenResult::Opened ? m_doc.get() : nullptr;
}

std::unique_ptr<CTAVIRDoc> CTAVIRApp::ReadDocument(const std::optional<QString>& path) {
    auto doc = std::make_unique<CTAVIRDoc>(*m_ui, m_serializer, &m_frame->Engine());
    m_frame->Transit().HandTo(*doc);
    const bool opened = path ? doc->OnOpenDocument(path->toStdString()) : doc->OnNewDocument();
    return opened ? std::move(doc) : nullptr;
}

void CTAVIRApp::InstallDocument(const std::optional<QString>& path, std::unique_ptr<CTAVIRDoc> doc) {
    doc->ResetRunState();
    m_doc = std::move(doc);
    if (path) {
        m_recent.Add(*path);
        SetTitleFromPath();
    } else {
        m_title = QString::fromUtf8(kUntitledName) + QString::number(++m_nUntitledCount);
        m_doc->m_strTitle = m_title.toStdString();
    }
    m_history = std::make_unique<CEditHistory>(*m_doc);
    QObject::connect(m_history.get(), &CEditHistory::Changed, m_frame.get(), [this] { m_frame->UpdateCommandUI(); });
    // The title's mark follows every change of the flag; a save makes the
    // state saved the one that Undo and Redo come back to unmodified.
    m_doc->SetModifiedListener([this](bool modified) {
        if (!modified && m_history) m_history->MarkSaved();
        m_frame->UpdateTitle();
    });
    m_frame->UseExperimentMenus(true);
    CreateFrame(ViewWindow);
    ShowView(SetupWindow, GetActiveDoc());
    m_frame->UpdateTitle();
    m_frame->UpdateCommandUI();
}

bool CTAVIRApp::CloseCurrentDocument(std::function<void()> next) {
    if (m_afterRunEnd) return false;
    if (m_doc) {
        // The run question comes last: Yes to it is what stops the run.
        if (!SaveModified() || !StopRunAllowed()) return false;
        if (!m_doc->IsIdle()) {
            m_frame->Engine().StopRun(RunEnd::Closed);
            // The windows and the workers' target stay until the run's end
            // (the window's RunStateChanged) says the run is over.
            m_afterRunEnd = std::move(next);
            if (!m_afterRunEnd) m_afterRunEnd = [] {};
            return true;
        }
    }
    DestroyDocument();
    if (next) next();
    return true;
}

bool CTAVIRApp::StopRunAllowed() {
    const RunState state = m_doc->State();
    if (state != RunState::Running && state != RunState::Paused && state != RunState::Finishing) return true;
    return m_ui->MessageBox(kStopRunQuestion, kCaption, MessageButtons::YesNo, MessageIcon::Question) ==
           MessageAnswer::Yes;
}

void CTAVIRApp::OnRunEnded() {
    if (!m_afterRunEnd) return;
    // A dialog opened meanwhile (About) and its caller finish first.
    m_gate.WhenUnwound([this] {
        if (!m_afterRunEnd || !m_doc) return;
        if (!m_doc->IsIdle()) {
            // A run began since (the controller's run button): it goes the same way.
            m_frame->Engine().StopRun(RunEnd::Closed);
            return;
        }
        const std::function<void()> next = std::exchange(m_afterRunEnd, {});
        DestroyDocument();
        next();
    });
}

void CTAVIRApp::DestroyDocument() {
    // The time line goes first: it would stop a run still going and join its workers.
    delete m_viewFrame.data();
    delete m_setupFrame.data();
    m_view = nullptr;
    m_poll.reset();
    m_history.reset();
    if (m_doc) {
        m_doc->OnCloseDocument();
        m_doc.reset();
    }
    m_nUntitledCount = 0;
    m_title.clear();
    if (m_frame) {
        m_frame->UseExperimentMenus(false);
        m_frame->UpdateCommandUI();
    }
}

void CTAVIRApp::RequestProgramClose() {
    if (m_bClosingProgram || m_bCloseHeld) return;  // the close under way answers this one too
    m_bCloseHeld = true;
    m_gate.WhenUnwound([this] {
        m_bCloseHeld = false;
        if (m_frame) m_frame->close();
    });
    m_gate.EndDialogs();
}

bool CTAVIRApp::OnCloseRequest() {
    if (m_bMayClose) return true;
    if (m_bClosingProgram) return false;
    if (m_gate.Busy()) {
        RequestProgramClose();
        return false;
    }
    m_bClosingProgram = true;
    const auto closeWindow = [this] {
        m_bMayClose = true;
        m_frame->close();  // inside this very close it does nothing, and the close is accepted
    };
    if (m_afterRunEnd) {
        // The experiment closes once its run has ended; the program goes
        // then, instead of opening another.
        m_afterRunEnd = closeWindow;
        return false;
    }
    if (!CloseCurrentDocument(closeWindow)) m_bClosingProgram = false;
    return m_bMayClose;
}

bool CTAVIRApp::SaveModified() {
    if (!m_doc->IsModified()) return true;
    const MessageAnswer answer = m_ui->MessageBox("Save changes to " + m_title.toStdString() + "?", kCaption,
                                                  MessageButtons::YesNoCancel, MessageIcon::Warning);
    if (answer == MessageAnswer::No) return true;
    if (answer != MessageAnswer::Yes) return false;
    OnFileSave();
    return !m_doc->IsModified();  // a cancelled or failed save keeps the experiment open
}

CChildFrame* CTAVIRApp::ShowView(ViewKind kind, CTAVIRDoc* doc) {
    if (!doc) return nullptr;
    if (CChildFrame* frame = Frame(kind)) {
        frame->show();
        Activate(frame);
        return nullptr;
    }
    return CreateFrame(kind);
}

void CTAVIRApp::HideView(ViewKind kind, CTAVIRDoc* doc) {
    if (!doc) return;
    CChildFrame* frame = Frame(kind);
    if (!frame) return;
    frame->hide();
    ActivateShown(kind == ViewWindow ? SetupWindow : ViewWindow);
}

void CTAVIRApp::ActivateOtherView() {
    const QMdiSubWindow* current = m_frame->MdiArea().currentSubWindow();
    ActivateShown(current == m_setupFrame ? ViewWindow : SetupWindow);
}

void CTAVIRApp::ActivateShown(ViewKind kind) {
    CChildFrame* frame = Frame(kind);
    if (frame && frame->isVisible()) Activate(frame);
}

void CTAVIRApp::Activate(CChildFrame* frame) {
    // The area raises the window it activates: the View Window would cover
    // the Setup Window.
    m_frame->MdiArea().setActiveSubWindow(frame);
    RaiseExperimentWindows();
}

CChildFrame* CTAVIRApp::CreateFrame(ViewKind kind) {
    QMdiArea& area = m_frame->MdiArea();
    CChildFrame* frame = nullptr;
    if (kind == ViewWindow) {
        m_view = new CTAVIRView(*m_doc);
        frame = new CFmObserv(m_view);
        m_viewFrame = frame;
        QObject::connect(frame, &CChildFrame::Closed, m_frame.get(), [this] { OnFrameClosed(ViewWindow); });
        QObject::connect(m_view, &CTAVIRView::FocusEntered, m_frame.get(),
                         [this] { QTimer::singleShot(0, m_frame.get(), [this] { RaiseExperimentWindows(); }); });
        m_view->m_showTimes = [this](int start, int stop, int duration) { m_frame->ShowTimes(start, stop, duration); };
        m_view->m_showValveTimes = [this](const std::string& text) { m_frame->ShowValveTimes(text); };
        m_view->m_showSetupWindow = [this] {
            ShowView(SetupWindow, GetActiveDoc());
            m_frame->UpdateCommandUI();
        };
        m_view->m_editActions = [this] {
            using namespace Command;
            // Offered as they stand now: the menu may just have selected another channel.
            m_frame->UpdateCommandUI();
            QList<QAction*> actions;
            for (const int command : {kEditCopy, kEditCut, kEditPaste, kEditUndo, kEditRedo}) {
                actions.push_back(m_frame->Action(command));
            }
            return actions;
        };
        m_view->m_emptyDrugName = [this] {
            if (m_form) m_form->EmptyDrug();
        };
    } else {
        m_form = new CFmConfig(*m_doc, *m_ui);
        m_form->EnableEditing(m_doc->IsIdle());
        QObject::connect(m_frame.get(), &CMainFrame::RunStateChanged, m_form,
                         [form = m_form.data()](RunState state) { form->EnableEditing(state == RunState::Idle); });
        frame = new CFmCfg(m_form);
        m_setupFrame = frame;
        QObject::connect(frame, &CChildFrame::Closed, m_frame.get(), [this] { OnFrameClosed(SetupWindow); });
    }
    area.addSubWindow(frame);
    frame->show();
    area.setActiveSubWindow(frame);
    if (kind == SetupWindow) m_form->OnInitialUpdate();
    if (kind == ViewWindow) {
        m_poll = std::make_unique<CControllerPoll>(*m_doc, m_frame->Connection());
        m_poll->Reset();
        m_view->OnInitialUpdate([this] {
            PollController(true);
            return !m_poll->IsReady();
        });
        // Once ready, the poll waits for something to follow.
        QObject::connect(m_frame.get(), &CMainFrame::ControllerChanged, m_view, [this] { PollController(false); });
        QObject::connect(m_frame.get(), &CMainFrame::RunStateChanged, m_view, [this](RunState state) {
            if (state == RunState::Idle) PollController(false);
        });
    }
    return frame;
}

void CTAVIRApp::PollController(bool counted) {
    // A message box shown by the poll runs events, and with them polls.
    if (m_polling) return;
    m_polling = true;
    const bool changed = counted ? m_poll->OnTimer() : m_poll->Poll();
    m_polling = false;
    // The run state and the connection bring the commands up to date
    // themselves; the poll only when it changed something.
    if (changed) m_frame->UpdateCommandUI();
}

void CTAVIRApp::RaiseExperimentWindows() {
    if (m_viewFrame) m_viewFrame->raise();
    if (m_setupFrame && m_setupFrame->isVisible()) m_setupFrame->raise();
}

void CTAVIRApp::SetTitleFromPath() {
    m_title = QFileInfo(QString::fromStdString(m_doc->m_strPath)).fileName();
    m_doc->m_strTitle = m_title.toStdString();
}

void CTAVIRApp::OnFrameClosed(ViewKind kind) {
    ActivateShown(kind == ViewWindow ? SetupWindow : ViewWindow);
    m_frame->UpdateCommandUI();
}

void CTAVIRApp::OnFileNew() { ReplaceDocument(std::nullopt); }

void CTAVIRApp::OnFileOpen() {
    FileDialogOptions options;
    options.title = kOpenDialogTitle;
    options.filter = "Vantor Experiment(*.kdx)|*.kdx|All Files (*.*)|*.*||";
    options.defaultExtension = ".kdx";
    options.hideReadOnly = true;
    options.createPrompt = true;
    const std::optional<std::string> chosen = m_ui->OpenFileDialog(options);
    if (!chosen) return;
    const QString path = QString::fromStdString(*chosen);
    if (QFileInfo::exists(path)) {
        ReplaceDocument(path);
        return;
    }
    // The user agreed to create the file: a new experiment, saved there at once.
    CloseCurrentDocument([this, file = *chosen] { CreateDocumentAt(file); });
}

void CTAVIRApp::CreateDocumentAt(const std::string& path) {
    std::unique_ptr<CTAVIRDoc> doc = ReadDocument(std::nullopt);
    if (!doc) return;
    InstallDocument(std::nullopt, std::move(doc));
    if (!m_doc->OnSaveDocument(path)) return;
    m_doc->m_strPath = path;
    m_recent.Add(QString::fromStdString(path));
    SetTitleFromPath();
    m_frame->UpdateRecentFileMenu();
    m_frame->UpdateTitle();
}

void CTAVIRApp::OnFileSave() {
    if (!m_doc) return;
    m_doc->OnFileSave();
    if (m_doc->m_strPath.empty() || m_doc->IsModified()) return;
    m_recent.Add(QString::fromStdString(m_doc->m_strPath));
    SetTitleFromPath();
    m_frame->UpdateRecentFileMenu();
    m_frame->UpdateTitle();
}

void CTAVIRApp::OnFileSaveAs() {
    if (m_doc) m_doc->OnFileSaveAs();
}

void CTAVIRApp::OnOpenRecentFile(int index) {
    if (index < 0 || index >= m_recent.Files().size()) return;
    const QString path = m_recent.Files()[index];
    // A file that cannot be opened any more leaves the list (where it stands
    // now: saving the experiment before may have moved it).
    if (ReplaceDocument(path) == OpenResult::Unreadable) {
        if (const qsizetype at = m_recent.Files().indexOf(path); at >= 0) m_recent.Remove(int(at));
    }
    m_frame->UpdateRecentFileMenu();
}

void CTAVIRApp::OnAppAbout() {
    const CCloseGate::Nested nested(&m_gate);
    CAboutDlg dialog(m_frame.get());
    dialog.exec();
}
