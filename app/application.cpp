#include "application.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMdiArea>
#include <QScreen>
#include <QTimer>
#include <iostream>
#include <utility>

#include "app/aboutdialog.h"
#include "app/commandids.h"
#include "app/edithistory.h"
#include "app/experimentwindow.h"
#include "app/mainwindow.h"
#include "app/qtuiservices.h"
#include "app/terminationwatch.h"
#include "app/usersettings.h"
#include "app/windowremote.h"
#include "model/experimentdocument.h"
#include "run/runengine.h"
#include "setup/setupform.h"
#include "timeline/timelineview.h"

namespace {

const char* const kCaption = "Vantor-4";
const char* const kUntitledName = "Vantor";
// The framework's title of the Open dialog.
const char* const kOpenDialogTitle = "打开";
const char* const kStopRunQuestion = "A run is in progress. Stop it and close?";

}  // namespace

CApplication::CApplication(Options options)
    : m_options(std::move(options)), m_settings(OpenUserSettings(m_options.settingsFile)), m_recent(*m_settings) {
    if (m_options.ui) {
        m_ui = m_options.ui;
    } else {
        m_qtUi = std::make_unique<CQtUiServices>();
        m_qtUi->SetCloseGate(&m_gate);
        m_ui = m_qtUi.get();
    }
}

CApplication::~CApplication() {
    m_termination.reset();
    // The experiment's windows go before the main window, whose clock ends
    // a run still going.
    delete m_viewFrame.data();
    delete m_setupFrame.data();
    m_history.reset();
    if (m_frame) m_frame->Core().CloseExperiment();
    m_doc.reset();
}

bool CApplication::InitInstance(const std::optional<QString>& file) {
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
    m_frame = std::make_unique<CMainWindow>(*this, std::move(device), *m_ui);
    if (m_qtUi) m_qtUi->SetMainWindow(m_frame.get());
    QObject::connect(m_frame.get(), &CMainWindow::RunStateChanged, m_frame.get(), [this](RunState state) {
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

void CApplication::ShowMainWindow() {
    // The whole screen even where no window manager maximises it (Xvfb).
    if (const QScreen* screen = m_frame->screen()) m_frame->setGeometry(screen->availableGeometry());
    m_frame->showMaximized();
    m_frame->UpdateTitle();
}

CExperimentDocument* CApplication::GetActiveDoc() const { return (m_viewFrame || m_setupFrame) ? m_doc.get() : nullptr; }

CSetupForm* CApplication::SetupForm() const { return m_form.data(); }

CExperimentWindow* CApplication::Frame(ViewKind kind) const {
    return kind == ViewWindow ? m_viewFrame.data() : m_setupFrame.data();
}

CApplication::OpenResult CApplication::ReplaceDocument(const std::optional<QString>& path) {
    if (m_afterRunEnd) return OpenResult::Kept;
    // Read (which tells the controller nothing) before the current experiment
    // closes, so that a file that cannot be read leaves it open; the
    // experiment read is the one that opens, however long the close takes.
    auto doc = std::make_shared<std::unique_ptr<CExperimentDocument>>(ReadDocument(path));
    if (!*doc) return OpenResult::Unreadable;
    if (!CloseCurrentDocument([this, path, doc] { InstallDocument(path, std::move(*doc)); })) return OpenResult::Kept;
    return m_afterRunEnd ? OpenResult::AfterRun : OpenResult::Opened;
}

CExperimentDocument* CApplication::OpenDocumentFile(const std::optional<QString>& path) {
    return ReplaceDocument(path) == OpenResult::Opened ? m_doc.get() : nullptr;
}

std::unique_ptr<CExperimentDocument> CApplication::ReadDocument(const std::optional<QString>& path) {
    auto doc = std::make_unique<CExperimentDocument>(*m_ui, m_serializer);
    // The rig each experiment takes is the core's, as in the command-line programs.
    doc->SetTransit(m_frame->Core().Transit());
    const bool opened = path ? doc->OnOpenDocument(path->toStdString()) : doc->OnNewDocument();
    return opened ? std::move(doc) : nullptr;
}

void CApplication::InstallDocument(const std::optional<QString>& path, std::unique_ptr<CExperimentDocument> doc) {
    m_doc = std::move(doc);
    m_frame->Core().OpenExperiment(*m_doc);
    if (path) {
        m_recent.Add(*path);
        SetTitleFromPath();
    } else {
        m_title = QString::fromUtf8(kUntitledName) + QString::number(++m_nUntitledCount);
        m_doc->SetTitle(m_title.toStdString());
    }
    m_history = std::make_unique<CEditHistory>(*m_doc, [this] { return m_frame->Core().Engine().IsIdle(); });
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

bool CApplication::CloseCurrentDocument(std::function<void()> next) {
    if (m_afterRunEnd) return false;
    if (m_doc) {
        // The run question comes last: Yes to it is what stops the run.
        if (!SaveModified() || !StopRunAllowed()) return false;
        if (!m_frame->Core().Engine().IsIdle()) {
            m_frame->Core().Engine().StopRun(RunEnd::Closed);
            // The windows and the worker's target stay until the run's end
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

bool CApplication::StopRunAllowed() {
    const RunState state = m_frame->Core().Engine().State();
    if (state != RunState::Running && state != RunState::Paused && state != RunState::Finishing) return true;
    return m_ui->MessageBox(kStopRunQuestion, kCaption, MessageButtons::YesNo, MessageIcon::Question) ==
           MessageAnswer::Yes;
}

void CApplication::OnRunEnded() {
    if (!m_afterRunEnd) return;
    // A dialog opened meanwhile (About) and its caller finish first.
    m_gate.WhenUnwound([this] {
        if (!m_afterRunEnd || !m_doc) return;
        if (!m_frame->Core().Engine().IsIdle()) {
            // A run began since (the controller's run button): it goes the same way.
            m_frame->Core().Engine().StopRun(RunEnd::Closed);
            return;
        }
        const std::function<void()> next = std::exchange(m_afterRunEnd, {});
        DestroyDocument();
        next();
    });
}

void CApplication::DestroyDocument() {
    // The time line goes first: it would stop a run still going and join its workers.
    delete m_viewFrame.data();
    delete m_setupFrame.data();
    m_view = nullptr;
    m_history.reset();
    if (m_doc) {
        if (m_frame) m_frame->Core().CloseExperiment();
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

void CApplication::RequestProgramClose() {
    if (m_bClosingProgram || m_bCloseHeld) return;  // the close under way answers this one too
    m_bCloseHeld = true;
    m_gate.WhenUnwound([this] {
        m_bCloseHeld = false;
        if (m_frame) m_frame->close();
    });
    m_gate.EndDialogs();
}

bool CApplication::OnCloseRequest() {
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

bool CApplication::SaveModified() {
    if (!m_doc->IsModified()) return true;
    const MessageAnswer answer = m_ui->MessageBox("Save changes to " + m_title.toStdString() + "?", kCaption,
                                                  MessageButtons::YesNoCancel, MessageIcon::Warning);
    if (answer == MessageAnswer::No) return true;
    if (answer != MessageAnswer::Yes) return false;
    OnFileSave();
    return !m_doc->IsModified();  // a cancelled or failed save keeps the experiment open
}

CExperimentWindow* CApplication::ShowView(ViewKind kind, CExperimentDocument* doc) {
    if (!doc) return nullptr;
    if (CExperimentWindow* frame = Frame(kind)) {
        frame->show();
        Activate(frame);
        return nullptr;
    }
    return CreateFrame(kind);
}

void CApplication::HideView(ViewKind kind, CExperimentDocument* doc) {
    if (!doc) return;
    CExperimentWindow* frame = Frame(kind);
    if (!frame) return;
    frame->hide();
    ActivateShown(kind == ViewWindow ? SetupWindow : ViewWindow);
}

void CApplication::ActivateOtherView() {
    const QMdiSubWindow* current = m_frame->MdiArea().currentSubWindow();
    ActivateShown(current == m_setupFrame ? ViewWindow : SetupWindow);
}

void CApplication::ActivateShown(ViewKind kind) {
    CExperimentWindow* frame = Frame(kind);
    if (frame && frame->isVisible()) Activate(frame);
}

void CApplication::Activate(CExperimentWindow* frame) {
    // The area raises the window it activates: the View Window would cover
    // the Setup Window.
    m_frame->MdiArea().setActiveSubWindow(frame);
    RaiseExperimentWindows();
}

CExperimentWindow* CApplication::CreateFrame(ViewKind kind) {
    QMdiArea& area = m_frame->MdiArea();
    CExperimentWindow* frame = nullptr;
    if (kind == ViewWindow) {
        m_view = new CTimelineView(*m_doc, m_frame->Core().Run());
        frame = new CViewWindow(m_view);
        m_viewFrame = frame;
        QObject::connect(frame, &CExperimentWindow::Closed, m_frame.get(), [this] { OnFrameClosed(ViewWindow); });
        QObject::connect(m_view, &CTimelineView::FocusEntered, m_frame.get(),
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
        const CRunEngine& engine = m_frame->Core().Engine();
        m_form = new CSetupForm(*m_doc, *m_ui, [&engine] { return engine.IsIdle(); });
        m_form->EnableEditing(engine.IsIdle());
        QObject::connect(m_frame.get(), &CMainWindow::RunStateChanged, m_form,
                         [form = m_form.data()](RunState state) { form->EnableEditing(state == RunState::Idle); });
        frame = new CSetupWindow(m_form);
        m_setupFrame = frame;
        QObject::connect(frame, &CExperimentWindow::Closed, m_frame.get(), [this] { OnFrameClosed(SetupWindow); });
    }
    area.addSubWindow(frame);
    frame->show();
    area.setActiveSubWindow(frame);
    if (kind == SetupWindow) m_form->OnInitialUpdate();
    if (kind == ViewWindow) {
        m_frame->Core().RestartPoll();
        m_view->OnInitialUpdate([this] {
            PollController(true);
            return !m_frame->Core().PollReady();
        });
        // Once ready, the poll waits for something to follow.
        QObject::connect(m_frame.get(), &CMainWindow::ControllerChanged, m_view, [this] { PollController(false); });
        QObject::connect(m_frame.get(), &CMainWindow::RunStateChanged, m_view, [this](RunState state) {
            if (state == RunState::Idle) PollController(false);
        });
    }
    return frame;
}

void CApplication::PollController(bool counted) {
    // A message box shown by the poll runs events, and with them polls.
    if (m_polling) return;
    m_polling = true;
    const bool changed = m_frame->Core().PollController(counted);
    m_polling = false;
    // The run state and the connection bring the commands up to date
    // themselves; the poll only when it changed something.
    if (changed) m_frame->UpdateCommandUI();
}

void CApplication::RaiseExperimentWindows() {
    if (m_viewFrame) m_viewFrame->raise();
    if (m_setupFrame && m_setupFrame->isVisible()) m_setupFrame->raise();
}

void CApplication::SetTitleFromPath() {
    m_title = QFileInfo(QString::fromStdString(m_doc->Path())).fileName();
    m_doc->SetTitle(m_title.toStdString());
}

void CApplication::OnFrameClosed(ViewKind kind) {
    ActivateShown(kind == ViewWindow ? SetupWindow : ViewWindow);
    m_frame->UpdateCommandUI();
}

void CApplication::OnFileNew() { ReplaceDocument(std::nullopt); }

void CApplication::OnFileOpen() {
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

void CApplication::CreateDocumentAt(const std::string& path) {
    std::unique_ptr<CExperimentDocument> doc = ReadDocument(std::nullopt);
    if (!doc) return;
    InstallDocument(std::nullopt, std::move(doc));
    if (!m_doc->OnSaveDocument(path)) return;
    m_doc->SetPath(path);
    m_recent.Add(QString::fromStdString(path));
    SetTitleFromPath();
    m_frame->UpdateRecentFileMenu();
    m_frame->UpdateTitle();
}

void CApplication::OnFileSave() {
    if (!m_doc) return;
    m_doc->OnFileSave();
    if (m_doc->Path().empty() || m_doc->IsModified()) return;
    m_recent.Add(QString::fromStdString(m_doc->Path()));
    SetTitleFromPath();
    m_frame->UpdateRecentFileMenu();
    m_frame->UpdateTitle();
}

void CApplication::OnFileSaveAs() {
    if (m_doc) m_doc->OnFileSaveAs();
}

void CApplication::OnOpenRecentFile(int index) {
    if (index < 0 || index >= m_recent.Files().size()) return;
    const QString path = m_recent.Files()[index];
    // A file that cannot be opened any more leaves the list (where it stands
    // now: saving the experiment before may have moved it).
    if (ReplaceDocument(path) == OpenResult::Unreadable) {
        if (const qsizetype at = m_recent.Files().indexOf(path); at >= 0) m_recent.Remove(int(at));
    }
    m_frame->UpdateRecentFileMenu();
}

void CApplication::OnAppAbout() {
    const CCloseGate::Nested nested(&m_gate);
    CAboutDialog dialog(m_frame.get());
    dialog.exec();
}
