/*
 * Builds the main window and keeps its commands, panes and messages in step with the open
 * experiment, the run and the controller. CreateActions makes the QActions, which menus and
 * toolbars then look up by number through Action(), so the actions have to exist before either is
 * built. A click goes through a handler to the application, the run or the core, after which
 * UpdateCommandUI reads back what is now allowed and ticked. News from the controller comes in
 * through callbacks given to m_core and mostly ends in that same refresh. Choices such as the rig
 * or the valves' state after a stop are written to the settings and handed to the core, the rig
 * only while its engine is idle.
 */
#include "mainwindow.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QIcon>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QShortcut>
#include <QStatusBar>
#include <QUrl>
#include <QVBoxLayout>
#include <utility>

#include "app/afterstopdialog.h"
#include "app/application.h"
#include "app/commandids.h"
#include "app/connectionindicator.h"
#include "app/edithistory.h"
#include "app/emulatorpanel.h"
#include "app/experimentoutput.h"
#include "app/experimentwindow.h"
#include "app/noticebar.h"
#include "app/recentfilelist.h"
#include "app/remotecontroldialog.h"
#include "app/remotesettings.h"
#include "app/rigdialog.h"
#include "app/runrecordsdialog.h"
#include "app/settingssync.h"
#include "app/windowremote.h"
#include "model/experimentdocument.h"
#include "model/interval.h"
#include "model/intervalclipboard.h"
#include "model/timetext.h"
#include "run/experimentrun.h"
#include "run/runrecorder.h"
#include "run/stopstate.h"

namespace {

const char* const kProgramTitle = "Vantor-4";
const char* const kIdleText = "Ready";
const QSize kButtonSize(21, 19);
// The valves' state after a stop, as FormatStopState writes it.
const char* const kAfterStopKey = "Settings/AfterStop";
// How long the status bar says that the controller is back.
constexpr int kConnectedAgainMs = 5'000;

// Without a checked value the tick stays as it is, so {idle, {}} only enables or greys. setChecked
// does not emit triggered, the signal the command handlers listen to, so a refresh cannot set off
// a command.
void Apply(QAction* action, const CommandState& state) {
    action->setEnabled(state.enabled);
    if (state.checked) action->setChecked(*state.checked);
}

// Permanent widgets sit at the right of the bar and are not covered by passing messages. The bar
// owns the pane; the pointer is returned for callers that change the text later.
QLabel* AddPane(QStatusBar* bar, const char* text) {
    auto* pane = new QLabel(QString::fromUtf8(text), bar);
    pane->setFrameShape(QFrame::Panel);
    pane->setFrameShadow(QFrame::Sunken);
    pane->setContentsMargins(3, 0, 3, 0);
    bar->addPermanentWidget(pane);
    return pane;
}

}  // namespace

// The order in the body matters: menus and toolbars look up actions, UseExperimentMenus needs the
// finished menus, and UpdateCommandUI reads the toolbars, the transit pane and the core. The
// remote part is made near the end, since it is given the window itself.
CMainWindow::CMainWindow(CApplication& app, DeviceChoice device, UiServices& ui)
    : m_app(app),
      m_ui(ui),
      m_indicator(new CConnectionIndicator(this)),
      m_core(std::move(device), ui,
             [this](std::function<void()> call) {
                 // The queued call runs later from the window's event loop, in the window's
                 // thread, whichever thread handed it over. Calls still waiting when the window is
                 // destroyed are dropped, because the window is their context object.
                 QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
             },
             ControllerNews{
                 .connection =
                     [this](ConnectionState state) {
                         // The indicator changes first and the signal goes out last, so whoever
                         // listens to ControllerChanged finds the window already showing the new
                         // state.
                         ShowConnection(state);
                         UpdateCommandUI();
                         Q_EMIT ControllerChanged();
                     },
                 .answering =
                     [this](bool answering) {
                         ShowAnswering(answering);
                         UpdateCommandUI();
                     },
                 .runState = [this](RunState state, bool stopped,
                                    int msRun) { OnRunStateChanged(state, stopped, msRun); },
                 .input = [this] { Q_EMIT ControllerChanged(); },
                 .recordProblem =
                     [this](const RecordProblem& problem) {
                         // Record problems go to the notice bar and the status bar, not to a modal
                         // box, so nobody has to answer a dialog while a run is going on.
                         TellProblem(problem.kind == RecordProblem::Kind::CannotWrite
                                         ? "The run record cannot be written: " + problem.why +
                                               "\nThe run goes on without it."
                                         : "The run record is incomplete: " + problem.why);
                     },
                 // Found during a run, as often as not (a bridge peer that does not answer).
                 .remoteProblem = [this](const std::string& problem) { TellProblem(problem); },
             }),
      m_transit(app.Settings()) {
    setWindowTitle(QString::fromUtf8(kProgramTitle));
    setWindowIcon(QIcon(QStringLiteral(":/icons/app.svg")));
    setAcceptDrops(true);

    // The notice bar above the area that holds the experiment's windows.
    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    m_notice = new CNoticeBar(central);
    centralLayout->addWidget(m_notice);
    m_mdiArea = new QMdiArea(central);
    // Windows reaching past the area are scrolled to.
    m_mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The stretch of 1 gives the experiment's windows all the spare height; the notice bar above
    // takes no more than it asks for.
    centralLayout->addWidget(m_mdiArea, 1);
    setCentralWidget(central);

    CreateActions();
    CreateMenus();
    CreateToolBars();
    CreateStatusBar();
    // Added after CreateStatusBar, so it stands to the right of the connection indicator. It
    // begins empty, and UpdateCommandUI hides it for as long as there is nothing to say about the
    // transit delay.
    m_transitPane = AddPane(statusBar(), "");
    UseExperimentMenus(false);
    // The panel exists only when the core has an emulator of its own to show; otherwise the
    // pointer is null and no dock is added.
    if (m_core.Emulator()) addDockWidget(Qt::RightDockWidgetArea, new CEmulatorPanel(*m_core.Emulator(), this));

    const QString folder = m_app.GetOptions().runRecordFolder;
    m_core.SetRecordPlaces(folder.isEmpty() ? DefaultRunRecordFolder() : std::filesystem::path(folder.toStdString()));
    // The listener holds a pointer to this window inside an object that belongs to the
    // application, which is why the destructor puts an empty one in its place.
    m_app.RecentFiles().SetWriteFailureListener([this](const QString& why) { TellSettingsNotWritten(why); });
    ReadStopState();
    // The core gets the transit settings even if reading them failed; Current() is then whatever
    // m_transit fell back on, and the message below tells the user.
    m_core.SetTransit(m_transit.Current());
    if (!m_transit.ReadProblem().isEmpty()) {
        const std::string message = "The stored rig cannot be read: " + m_transit.ReadProblem().toStdString() +
                                    "\nIt is set aside until it is entered again under Operation > Rig...";
        // Queued, because a modal box opened here would run an event loop inside the constructor,
        // before the remote part exists and before the first UpdateCommandUI.
        QMetaObject::invokeMethod(
            this, [this, message] { m_ui.MessageBox(message, kProgramTitle, MessageButtons::Ok, MessageIcon::Warning); },
            Qt::QueuedConnection);
    }
    m_remote = std::make_unique<CWindowRemote>(m_app, *this);
    if (m_app.GetOptions().remote) {
        // The stored settings and the command line's choice are put together for this start only;
        // nothing is written back to the settings here.
        m_remote->Start(ApplyRemoteChoice(ReadRemoteSettings(m_app.Settings()), m_app.GetOptions().remoteChoice));
    }
    UpdateCommandUI();
}

CMainWindow::~CMainWindow() {
    // The control socket calls the window's commands: it closes first.
    m_core.StopControl();
    // Reset by hand, while the rest of the window it was given a reference to is still whole,
    // instead of leaving it to the order in which members are destroyed.
    m_remote.reset();
    m_app.RecentFiles().SetWriteFailureListener({});
}

// Gives null for a number that was not registered. Most callers use the result without a check, so
// a new command must be added in CreateActions before a menu, toolbar or refresh names it.
QAction* CMainWindow::Action(int command) const {
    const auto it = m_actions.find(command);
    return it == m_actions.end() ? nullptr : it->second;
}

QAction* CMainWindow::AddAction(int command, const QString& text, const QString& prompt, const QString& icon,
                               const QKeySequence& key, bool checkable) {
    auto* action = new QAction(text, this);
    action->setData(command);
    // The prompt's first line goes to the status bar, its second is the tooltip.
    action->setStatusTip(prompt.section('\n', 0, 0));
    // For "Create a new experiment\nNew" the status tip is "Create a new experiment" and the
    // tooltip "New". A prompt without a second line, as for Run Records, leaves the tooltip empty,
    // and Qt then shows the action's text instead.
    action->setToolTip(prompt.section('\n', 1));
    if (!icon.isEmpty()) action->setIcon(QIcon(QStringLiteral(":/icons/") + icon));
    if (!key.isEmpty()) action->setShortcut(key);
    action->setCheckable(checkable);
    // Keys work whichever menu bar is shown.
    addAction(action);
    // A number used twice would make the later action the one that Action() finds, while the
    // earlier one stayed a child of the window with its key still active.
    m_actions[command] = action;
    return action;
}

// Works in three steps: register the actions, make the second Open and About for the menus without
// an experiment, then connect handlers and extra keys. The part of a text after the tab is only
// what the menu displays; the key itself works through the QKeySequence argument or a QShortcut.
void CMainWindow::CreateActions() {
    using namespace Command;
    AddAction(kFileNew, "&New  Experiment\tCtrl+N", "Create a new experiment\nNew", "new.svg", QKeySequence("Ctrl+N"));
    AddAction(kFileOpen, "&Open  Experiment...\tCtrl+O", "Open an experiment\nOpen", "open.svg",
              QKeySequence("Ctrl+O"));
    AddAction(kFileSave, "&Save  Experiment\tCtrl+S", "Save the experiment\nSave", "save.svg",
              QKeySequence("Ctrl+S"));
    AddAction(kFileSaveAs, "Save &as  Experiment...\tCtrl+A", "Save a copy of the experiment under a new name\nSave As",
              "saveas.svg", QKeySequence("Ctrl+A"));
    AddAction(kFileExport, "&Export...",
              "Write the experiment as a page (PDF, PNG, SVG) or its plan as an events table (TSV)\nExport");
    AddAction(kFilePrint, "&Print...\tCtrl+P", "Print the experiment's page\nPrint", {}, QKeySequence("Ctrl+P"));
    AddAction(kAppExit, "E&xit", "Quit the program; asks to save the experiment\nExit");
    // Undo and Redo have no text here because UpdateEditCommands writes it on each refresh, with
    // the name of the edit and the key.
    AddAction(kEditUndo, {}, "Undo the last change of the experiment\nUndo", "undo.svg");
    AddAction(kEditRedo, {}, "Redo the change undone last\nRedo", "redo.svg");
    // Cut, Copy and Paste show their keys but register none: the QShortcuts made from kEditKeys
    // own them. The same key on the action too would be ambiguous to Qt, and neither would fire.
    AddAction(kEditCut, "Cu&t\tCtrl+X", "Move the selected channel's intervals to the clipboard\nCut");
    AddAction(kEditCopy, "&Copy\tCtrl+C",
              "Copy the selected channel's intervals to the clipboard: rows of start, stop and drug\nCopy");
    AddAction(kEditPaste, "&Paste\tCtrl+V",
              "Replace the selected channel's intervals with the rows on the clipboard\nPaste");
    AddAction(kAppAbout, "&About...", "Display the program's version\nAbout", "about.svg");
    AddAction(kRun, "&Run\tF8", "Start Experiment\nRun", "run.svg", QKeySequence(Qt::Key_F8));
    AddAction(kPause, "&Pause\tF9", "Pause Experiment\nPause", "pause.svg", QKeySequence(Qt::Key_F9));
    AddAction(kStop, "&Stop\tF10", "Stop Experiment\nStop", "stop.svg", QKeySequence(Qt::Key_F10));
    AddAction(kDownload, "Download", "Select Data Download\nData Download ", "download.svg");
    AddAction(kModeSetup, "&Mode Setup\tF3", "Setup Mode\nSetup Mode", "modesetup.svg", QKeySequence(Qt::Key_F3));
    AddAction(kConnectDevice, "Connect Device", "Connect Vantor-4 Device\n Connect Vantor-4", "connect.svg");
    AddAction(kDisconnectDevice, "Disconnect Device", "Disconnect Vantor-4 Device\n Disconnect Vantor-4");
    AddAction(kWindowSetup, "&Setup Window\tAlt+S", "Display or hide Setup Window\nDisplay or hide Setup Window", {},
              QKeySequence("Alt+S"), true);
    AddAction(kWindowView, "&View Window\tAlt+V", "Display or hide View Window\nDisplay or hide View", {},
              QKeySequence("Alt+V"), true);
    AddAction(kViewToolbar, "&Toolbar   ", "Display or hide toolbar\nDisplay or hide toolbar", {}, {}, true);
    AddAction(kViewModeBar, "&ModeSelect ", "Display or hide ModeSelect Toolbar\nDisplay or hide ModeSelect Toolbar",
              {}, {}, true);
    AddAction(kViewStatusBar, "Status&bar", "Display or hide status bar\nDisplay or hide status bar", {}, {}, true);
    AddAction(kToggleSetup, "Setup Window", "Display or hide Setup Window\nDisplay or hide Setup Window",
              "setupwindow.svg");
    AddAction(kModeManual, "Manual Mode", "Select Manual Mode\nManual Mode", "manualmode.svg", {}, true);
    AddAction(kModeOnline, "On-line Mode", "Select On-line Mode\nOn-line Mode", "onlinemode.svg", {}, true);
    AddAction(kModeOffline, "Off-line Mode", "Select Off-line Mode\nOff-line Mode", "offlinemode.svg", {}, true);
    AddAction(kModeHostManual, "Host Manual Mode", "Select Host Manual Mode\nHost Manual Mode", "hostmanualmode.svg",
              {}, true);
    AddAction(kRunRecords, "Run &Records...", "Show the records of the on-line runs");
    AddAction(kAfterStop, "&After Stop...", "Choose what the valves do when a run is stopped");
    AddAction(kRemoteControl, "Remote &Control...",
              "Show where other programs follow the runs and give commands, and choose it");
    AddAction(kRig, "R&ig...", "Describe the tubing from the valves to the chamber: each channel's transit delay");
    AddAction(kCompensate, "Compensate &Transit Delay",
              "Open each valve early by its channel's transit delay, so that the drug is in the chamber when the "
              "time line says\nCompensate transit delay",
              "compensate.svg", {}, true);
    AddAction(kNextWindow, "Next Window", "Go to the experiment's other window", {}, QKeySequence("Ctrl+Tab"));
    AddAction(kPreviousWindow, "Previous Window", "Go to the experiment's other window", {},
              QKeySequence("Ctrl+Shift+Tab"));

    // Menu 128 words Open and About its own way; the keys stay with the actions above.
    m_openNoExperiment = new QAction("&Open Experiment\tCtrl+O", this);
    m_openNoExperiment->setStatusTip(Action(kFileOpen)->statusTip());
    // Forwarding to trigger() keeps a single handler for both entries, and a greyed original also
    // stops its double, since trigger() does nothing on a disabled action.
    connect(m_openNoExperiment, &QAction::triggered, Action(kFileOpen), &QAction::trigger);
    m_aboutNoExperiment = new QAction("&About Vantor...", this);
    m_aboutNoExperiment->setStatusTip(Action(kAppAbout)->statusTip());
    connect(m_aboutNoExperiment, &QAction::triggered, Action(kAppAbout), &QAction::trigger);

    // Connects a command to its handler and refreshes the window afterwards. The refresh is needed
    // for the ticks too: Qt flips a checkable action before the handler runs, and UpdateCommandUI
    // sets Compensate, for one, back to the value really in force if the handler changed nothing.
    const auto on = [this](int command, auto handler) {
        connect(Action(command), &QAction::triggered, this, [this, handler] {
            handler();
            UpdateCommandUI();
        });
    };
    on(kFileNew, [this] { m_app.OnFileNew(); });
    on(kFileOpen, [this] { m_app.OnFileOpen(); });
    on(kFileSave, [this] { m_app.OnFileSave(); });
    on(kFileSaveAs, [this] { m_app.OnFileSaveAs(); });
    on(kAppExit, [this] { close(); });
    on(kFileExport, [this] {
        const CExperimentDocument* doc = m_app.GetActiveDoc();
        if (!doc) return;
        // An empty answer leaves the status bar as it is, so nothing is said over the message
        // already there.
        if (const QString said = OnExport(*doc, m_ui, m_app.DocumentTitle()); !said.isEmpty()) {
            statusBar()->showMessage(said);
        }
    });
    on(kFilePrint, [this] {
        if (const CExperimentDocument* doc = m_app.GetActiveDoc())
            statusBar()->showMessage(OnPrint(*doc, m_ui, m_app.DocumentTitle(), m_app.Gate(), this));
    });
    on(kEditUndo, [this] {
        // There may be no history, for which History() gives null; Undo then does nothing.
        if (CEditHistory* history = m_app.History()) history->Undo();
    });
    on(kEditRedo, [this] {
        if (CEditHistory* history = m_app.History()) history->Redo();
    });
    on(kEditCut, [this] { OnEditCut(); });
    on(kEditCopy, [this] { OnEditCopy(); });
    on(kEditPaste, [this] { OnEditPaste(); });
    // The edit keys: in a text field they edit its text, elsewhere the experiment.
    struct EditKeys {
        int command;
        const char* keys[2];
    };
    // Two keys for each command; the first is the one shown in the menu. A key listed here must
    // not also be the shortcut of an action in this window.
    static constexpr EditKeys kEditKeys[] = {{kEditUndo, {"Ctrl+Z", "Alt+Backspace"}},
                                             {kEditRedo, {"Ctrl+Y", "Ctrl+Shift+Z"}},
                                             {kEditCut, {"Ctrl+X", "Shift+Delete"}},
                                             {kEditCopy, {"Ctrl+C", "Ctrl+Insert"}},
                                             {kEditPaste, {"Ctrl+V", "Shift+Insert"}}};
    for (const auto& [command, keys] : kEditKeys) {
        for (const char* key : keys) {
            auto* shortcut = new QShortcut(QKeySequence(QString::fromUtf8(key)), this);
            // The command is copied into a capture of its own, because C++17 does not let a lambda
            // capture a structured binding by name alone.
            connect(shortcut, &QShortcut::activated, this, [this, command = command] { OnEditKey(command); });
        }
    }
    on(kAppAbout, [this] { m_app.OnAppAbout(); });
    on(kRun, [this] { OnRun(); });
    // Run's key reaches the window while Run is greyed too, so that it can say why.
    auto* runKey = new QShortcut(Action(kRun)->shortcut(), this);
    // This shortcut and the Run action share F8, so exactly one of them may be enabled: with both
    // on, Qt would call the key ambiguous and start nothing. This line sets the first state, and
    // the next connection swaps them whenever Run is greyed or enabled.
    runKey->setEnabled(!Action(kRun)->isEnabled());
    connect(Action(kRun), &QAction::enabledChanged, runKey, [runKey](bool enabled) { runKey->setEnabled(!enabled); });
    connect(runKey, &QShortcut::activated, this, &CMainWindow::OnRunKeyWhileGreyed);
    // Run commands go through ForRun, which drops them when no experiment is open, so these
    // handlers need no check of their own.
    on(kPause, [this] { ForRun([](CExperimentRun& run) { run.OnPause(); }); });
    on(kStop, [this] { ForRun([](CExperimentRun& run) { run.OnStop(); }); });
    on(kDownload, [this] { ForRun([](CExperimentRun& run) { run.OnDownload(); }); });
    on(kModeSetup, [this] { ForRun([](CExperimentRun& run) { run.OnModeSetup(); }); });
    on(kModeManual, [this] { ForRun([](CExperimentRun& run) { run.OnModeManual(); }); });
    on(kModeOnline, [this] { ForRun([](CExperimentRun& run) { run.OnModeOnline(); }); });
    on(kModeOffline, [this] { ForRun([](CExperimentRun& run) { run.OnModeOffline(); }); });
    on(kModeHostManual, [this] { ForRun([](CExperimentRun& run) { run.OnModeHostManual(); }); });
    on(kConnectDevice, [this] { OnConnectDevice(); });
    on(kDisconnectDevice, [this] { OnDisconnectDevice(); });
    on(kRunRecords, [this] { OnRunRecords(); });
    on(kAfterStop, [this] { OnAfterStop(); });
    on(kRemoteControl, [this] { OnRemoteControl(); });
    on(kRig, [this] { OnRig(); });
    on(kCompensate, [this] { OnCompensate(); });
    on(kWindowSetup, [this] { OnWindowSetup(); });
    on(kToggleSetup, [this] { OnWindowSetup(); });
    on(kWindowView, [this] { OnWindowView(); });
    on(kNextWindow, [this] { m_app.ActivateOtherView(); });
    on(kPreviousWindow, [this] { m_app.ActivateOtherView(); });
    // Switches on the bar's real visibility and not on the action's tick, which Qt has already
    // flipped by the time this runs.
    on(kViewToolbar, [this] { m_mainBar->setVisible(!m_mainBar->isVisible()); });
    on(kViewModeBar, [this] { m_modeBar->setVisible(!m_modeBar->isVisible()); });
    on(kViewStatusBar, [this] { statusBar()->setVisible(!statusBar()->isVisible()); });
}

// Builds two sets of menus once: the short one, whose names end in 128, for when no experiment is
// open, and the full one. Both belong to the window, and UseExperimentMenus only chooses which set
// the menu bar shows.
void CMainWindow::CreateMenus() {
    using namespace Command;
    m_experimentMenu128 = new QMenu("&Experiment", this);
    m_experimentMenu128->addAction(Action(kFileNew));
    m_experimentMenu128->addAction(m_openNoExperiment);
    m_experimentMenu128->addSeparator();
    // The greyed entry also marks the place where UpdateRecentFileMenu inserts the files, so it is
    // hidden and not removed when there are some.
    m_recentPlaceholder128 = m_experimentMenu128->addAction("Recent Experiment");
    m_recentPlaceholder128->setEnabled(false);
    m_experimentMenu128->addSeparator();
    m_experimentMenu128->addAction(Action(kAppExit));
    m_helpMenu128 = new QMenu("&Help", this);
    m_helpMenu128->addAction(m_aboutNoExperiment);

    m_experimentMenu = new QMenu("&Experiment", this);
    for (const int command : {kFileNew, kFileOpen, kFileSave, kFileSaveAs}) m_experimentMenu->addAction(Action(command));
    m_experimentMenu->addSeparator();
    for (const int command : {kFileExport, kFilePrint}) m_experimentMenu->addAction(Action(command));
    m_experimentMenu->addSeparator();
    m_recentPlaceholder = m_experimentMenu->addAction("Recent Experiment");
    m_recentPlaceholder->setEnabled(false);
    m_experimentMenu->addSeparator();
    m_experimentMenu->addAction(Action(kAppExit));

    // Alt+D: Alt+E stays the Experiment menu's.
    m_editMenu = new QMenu("E&dit", this);
    m_editMenu->addAction(Action(kEditUndo));
    m_editMenu->addAction(Action(kEditRedo));
    m_editMenu->addSeparator();
    for (const int command : {kEditCut, kEditCopy, kEditPaste}) m_editMenu->addAction(Action(command));

    m_operationMenu = new QMenu("&Operation", this);
    for (const int command : {kRun, kPause, kStop, kDownload, kCompensate}) m_operationMenu->addAction(Action(command));
    m_operationMenu->addSeparator();
    for (const int command : {kModeSetup, kConnectDevice, kDisconnectDevice}) {
        m_operationMenu->addAction(Action(command));
    }
    m_operationMenu->addSeparator();
    for (const int command : {kRunRecords, kAfterStop, kRig, kRemoteControl}) {
        m_operationMenu->addAction(Action(command));
    }

    m_windowsMenu = new QMenu("&Windows", this);
    m_windowsMenu->addAction(Action(kWindowSetup));
    m_windowsMenu->addAction(Action(kWindowView));
    m_windowsMenu->addSeparator();
    for (const int command : {kViewToolbar, kViewModeBar, kViewStatusBar}) m_windowsMenu->addAction(Action(command));

    m_helpMenu = new QMenu("&Help", this);
    m_helpMenu->addAction(Action(kAppAbout));

    // Check marks and enabling are read when a menu opens, as well as on every poll.
    for (QMenu* menu : {m_experimentMenu128, m_experimentMenu, m_editMenu, m_operationMenu, m_windowsMenu}) {
        connect(menu, &QMenu::aboutToShow, this, &CMainWindow::UpdateCommandUI);
    }
}

void CMainWindow::UseExperimentMenus(bool experimentOpen) {
    m_bExperimentMenus = experimentOpen;
    QMenuBar* bar = menuBar();
    // Clearing takes the menus off the bar without deleting them, as their parent is the window;
    // the same objects can be put back at the next change.
    bar->clear();
    if (experimentOpen) {
        for (QMenu* menu : {m_experimentMenu, m_editMenu, m_operationMenu, m_windowsMenu, m_helpMenu}) {
            bar->addMenu(menu);
        }
    } else {
        bar->addMenu(m_experimentMenu128);
        bar->addMenu(m_helpMenu128);
    }
    // Both parts depend on the experiment as well, so a change of menus brings the recent files
    // and the title up to date in the same call.
    UpdateRecentFileMenu();
    UpdateTitle();
}

// Throws away the old entries and builds new ones in both Experiment menus. Each entry remembers
// only its index in the list, so this has to run again whenever the list changes, or an entry
// would open a different file from the one it names.
void CMainWindow::UpdateRecentFileMenu() {
    for (QAction* action : m_recentActions) delete action;
    m_recentActions.clear();
    const QStringList& files = m_app.RecentFiles().Files();
    for (QMenu* menu : {m_experimentMenu128, m_experimentMenu}) {
        QAction* placeholder = menu == m_experimentMenu ? m_recentPlaceholder : m_recentPlaceholder128;
        placeholder->setVisible(files.isEmpty());
        for (int i = 0; i < files.size(); ++i) {
            // The first file becomes "&1 " and its path, with Alt-style access by the digit, and
            // carries the number kRecentFile1 + 0; the second gets 2 and kRecentFile1 + 1.
            auto* entry = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(files[i]), menu);
            entry->setData(Command::kRecentFile1 + i);
            entry->setStatusTip(QStringLiteral("Open this experiment"));
            connect(entry, &QAction::triggered, this, [this, i] {
                m_app.OnOpenRecentFile(i);
                UpdateCommandUI();
            });
            // Each entry goes directly before the placeholder, so later files land below earlier
            // ones and the list keeps its order.
            menu->insertAction(placeholder, entry);
            m_recentActions.push_back(entry);
        }
    }
}

void CMainWindow::CreateToolBars() {
    using namespace Command;
    m_mainBar = addToolBar(QStringLiteral("Toolbar"));
    m_mainBar->setObjectName(QStringLiteral("MainBar"));
    for (const int command : {kFileNew, kFileOpen, kFileSave, kFileSaveAs}) m_mainBar->addAction(Action(command));
    m_mainBar->addSeparator();
    for (const int command : {kEditUndo, kEditRedo}) m_mainBar->addAction(Action(command));
    m_mainBar->addSeparator();
    for (const int command : {kConnectDevice, kToggleSetup, kModeSetup, kRun, kPause, kStop}) {
        m_mainBar->addAction(Action(command));
    }
    m_modeBar = addToolBar(QStringLiteral("ModeSelect"));
    m_modeBar->setObjectName(QStringLiteral("ModeSelect"));
    for (const int command : {kModeManual, kModeOnline, kModeOffline, kModeHostManual, kDownload, kCompensate}) {
        m_modeBar->addAction(Action(command));
    }
    m_modeBar->addSeparator();
    m_modeBar->addAction(Action(kAppAbout));
    for (QToolBar* bar : {m_mainBar, m_modeBar}) {
        bar->setIconSize(kButtonSize);
        // A toolbar can also be hidden from Qt's own context menu, without passing through the
        // View commands; this keeps their ticks right in that case.
        connect(bar, &QToolBar::visibilityChanged, this, &CMainWindow::UpdateCommandUI);
    }
}

// Permanent panes line up from left to right in the order they are added: start, duration, stop,
// valve times, then the connection indicator.
void CMainWindow::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    // The message pane says "Ready" whenever no prompt is shown.
    connect(bar, &QStatusBar::messageChanged, this, [bar](const QString& message) {
        // Showing the idle text emits messageChanged again, but with a text that is not empty, so
        // it ends there. Thanks to this, clearMessage() or a message that times out elsewhere
        // brings back "Ready".
        if (message.isEmpty()) bar->showMessage(QString::fromUtf8(kIdleText));
    });
    bar->showMessage(QString::fromUtf8(kIdleText));
    AddPane(bar, "Start Time");
    m_startTime = AddPane(bar, "00:00:00.00");
    AddPane(bar, "Duration");
    m_duration = AddPane(bar, "00:00:00.00");
    AddPane(bar, "Stop Time");
    m_stopTime = AddPane(bar, "00:00:00.00");
    m_valveTimes = AddPane(bar, "");
    m_valveTimes->setToolTip(QStringLiteral("When the channel's valve must open and close for its drug to be "
                                            "in the chamber at the times shown"));
    // Hidden until ShowValveTimes is given a text, and hidden again by an empty one.
    m_valveTimes->hide();
    bar->addPermanentWidget(m_indicator);
}

// The arguments come as start, stop, duration, while the panes stand as start, duration, stop. All
// three are ints, so a swapped pair would compile and show wrong times.
void CMainWindow::ShowTimes(int start, int stop, int duration) {
    m_startTime->setText(QString::fromStdString(FormatTime(start)));
    m_stopTime->setText(QString::fromStdString(FormatTime(stop)));
    m_duration->setText(QString::fromStdString(FormatTime(duration)));
}

void CMainWindow::ShowValveTimes(const std::string& text) {
    m_valveTimes->setText(QString::fromStdString(text));
    m_valveTimes->setVisible(!text.empty());
}

void CMainWindow::UpdateTitle() {
    QString title = QString::fromUtf8(kProgramTitle);
    const CExperimentDocument* doc = m_app.GetActiveDoc();
    // "[*]" is where Qt shows the unsaved-changes mark.
    if (doc) title += QStringLiteral(" - ") + m_app.DocumentTitle() + QStringLiteral("[*]");
    // The title goes first: setWindowModified(true) needs the "[*]" in it, and without an
    // experiment there is neither the mark nor a modified state.
    setWindowTitle(title);
    setWindowModified(doc && doc->IsModified());
}

// The core's run counts only while an experiment is active. Null here means that run commands have
// nothing to act on, and callers must check for it.
CExperimentRun* CMainWindow::ActiveRun() const { return m_app.GetActiveDoc() ? m_core.Run() : nullptr; }

void CMainWindow::ForRun(const std::function<void(CExperimentRun&)>& handler) {
    if (CExperimentRun* run = ActiveRun()) handler(*run);
}

// Sets the enabling and ticks of the commands from the present state of the run, the connection,
// the engine and the windows, keeping no copy of its own. It may therefore be called at any time
// and as often as wanted, which the menus, toolbars, handlers and controller news rely on.
void CMainWindow::UpdateCommandUI() {
    using namespace Command;
    const CExperimentDocument* active = m_app.GetActiveDoc();
    if (const CExperimentRun* run = ActiveRun()) {
        Apply(Action(kRun), run->OnUpdateRun());
        Apply(Action(kPause), run->OnUpdatePause());
        Apply(Action(kStop), run->OnUpdateStop());
        Apply(Action(kDownload), run->OnUpdateDownload());
        Apply(Action(kModeSetup), run->OnUpdateModeSetup());
        // The modes go by number: 0 manual, 1 on-line, 2 off-line, 3 host manual. The pairing has
        // to match what the run understands by them.
        Apply(Action(kModeManual), run->OnUpdateMode(0));
        Apply(Action(kModeOnline), run->OnUpdateMode(1));
        Apply(Action(kModeOffline), run->OnUpdateMode(2));
        Apply(Action(kModeHostManual), run->OnUpdateMode(3));
    } else {
        // Without an experiment its commands have nobody to answer them: greyed.
        for (const int command : {kRun, kPause, kStop, kDownload, kModeSetup}) Apply(Action(command), {false, {}});
        for (const int command : {kModeManual, kModeOnline, kModeOffline, kModeHostManual}) {
            // The second false takes the tick away, so no mode stays marked after the experiment
            // is closed; the commands above carry no tick and pass none.
            Apply(Action(command), {false, false});
        }
    }
    for (const int command : {kFileSave, kFileSaveAs, kFileExport, kFilePrint, kToggleSetup, kWindowSetup,
                              kWindowView, kNextWindow, kPreviousWindow}) {
        Action(command)->setEnabled(active != nullptr);
    }
    UpdateEditCommands();
    // The rig and its compensation change only between runs and downloads.
    const bool idle = m_core.Engine().IsIdle();
    Apply(Action(kRig), {idle, {}});
    Apply(Action(kCompensate), {idle, m_transit.Current().compensate});
    // The active experiment may be null here; the text then depends on the transit settings alone.
    const QString transitText = CTransitChoice::StatusText(m_transit.Current(), active);
    m_transitPane->setText(transitText);
    m_transitPane->setVisible(!transitText.isEmpty());
    Apply(Action(kConnectDevice), m_core.Connection().OnUpdateConnectDevice());
    Apply(Action(kDisconnectDevice), m_core.Connection().OnUpdateDisconnectDevice());
    const CExperimentWindow* setup = m_app.Frame(CApplication::SetupWindow);
    const CExperimentWindow* view = m_app.Frame(CApplication::ViewWindow);
    // A window not yet made has no frame, so null counts as hidden. The ticks follow what is on
    // the screen, however it was shown or hidden.
    Action(kWindowSetup)->setChecked(setup && setup->isVisible());
    Action(kWindowView)->setChecked(view && view->isVisible());
    Action(kViewToolbar)->setChecked(m_mainBar->isVisible());
    Action(kViewModeBar)->setChecked(m_modeBar->isVisible());
    Action(kViewStatusBar)->setChecked(statusBar()->isVisible());
    // Comes last, so every refresh also publishes the state. Code that changes something and calls
    // UpdateCommandUI needs no second call for it.
    m_core.PublishStatus();
}

void CMainWindow::OnWindowSetup() { ToggleWindow(CApplication::SetupWindow); }

void CMainWindow::OnWindowView() { ToggleWindow(CApplication::ViewWindow); }

// A window that is missing and one that is merely hidden are treated alike: both go to ShowView.
void CMainWindow::ToggleWindow(CApplication::ViewKind kind) {
    CExperimentDocument* doc = m_app.GetActiveDoc();
    const CExperimentWindow* frame = m_app.Frame(kind);
    if (frame && frame->isVisible()) {
        m_app.HideView(kind, doc);
    } else {
        m_app.ShowView(kind, doc);
    }
}

// Answers why a run did or did not start, for callers as well as for the status bar. Without an
// experiment it returns before saying anything; without a controller the run is not even asked. An
// empty reason clears the bar, which brings back "Ready".
RunAnswer CMainWindow::OnRun() {
    CExperimentRun* run = ActiveRun();
    if (!run) return RunAnswer::NothingToRun;
    // Without a controller there is nothing to run on (a run, paused or not, ends when it goes).
    const RunAnswer answer = m_core.Connection().IsConnected() ? run->OnRunCommand() : RunAnswer::NoController;
    const QString why = RunRefusalText(answer);
    if (why.isEmpty()) {
        statusBar()->clearMessage();
    } else {
        statusBar()->showMessage(why);
    }
    return answer;
}

// An empty result means that there is nothing to tell the user.
QString CMainWindow::RunRefusalText(RunAnswer answer) {
    // A run's end going out is over in a moment.
    if (answer == RunAnswer::Busy) return {};
    return QString::fromUtf8(RunAnswerText(answer));
}

// Speaks up only when an experiment is open and the controller is missing, where OnRun gives that
// reason without starting anything. When Run is greyed for another cause the key stays silent.
void CMainWindow::OnRunKeyWhileGreyed() {
    if (m_app.GetActiveDoc() && !m_core.Connection().IsConnected()) OnRun();
}

QString CMainWindow::RunEndText(bool stopped, int msRun) {
    return (stopped ? QStringLiteral("Run stopped at ") : QStringLiteral("Run finished at ")) +
           QString::fromStdString(FormatSignedTimeHMS(msRun));
}

// Refreshes the commands first, then tells of a run's end, then applies a waiting remote choice,
// and only then emits the signal, so that listeners see the finished change.
void CMainWindow::OnRunStateChanged(RunState state, bool stopped, int msRun) {
    UpdateCommandUI();
    if (state == RunState::Running) m_bRunShown = true;
    // m_bRunShown is set once the run has been seen running, so reaching Idle in another way
    // announces no end. The exchange comes before the connection test and clears the flag even if
    // the controller is gone; otherwise a later Idle would announce the old run.
    if (state == RunState::Idle && std::exchange(m_bRunShown, false) && m_core.Connection().IsConnected()) {
        // A lost controller's own message stays.
        statusBar()->showMessage(RunEndText(stopped, msRun));
    }
    // The choice is taken out before Start is called, so a state change arriving during Start
    // cannot apply it a second time.
    if (state == RunState::Idle && m_pendingRemote) m_remote->Start(*std::exchange(m_pendingRemote, std::nullopt));
    Q_EMIT RunStateChanged(state);
}

void CMainWindow::ShowConnection(ConnectionState state) {
    // Must be worked out before Show() below, which replaces the old state. Only Lost to Connected
    // counts as being back; Connecting to Connected does not.
    const bool again = m_indicator->State() == ConnectionState::Lost && state == ConnectionState::Connected;
    m_indicator->Show(state);
    // The status bar says it too while a connect is under way or the
    // controller is missing, and for a while once it is back by itself.
    QStatusBar* bar = statusBar();
    if (state == ConnectionState::Connecting || state == ConnectionState::Lost) {
        bar->showMessage(m_indicator->toolTip());
    } else if (again) {
        bar->showMessage(m_indicator->toolTip(), kConnectedAgainMs);
    } else {
        // Also takes away the lasting "connecting" or "lost" message, which has no timeout of its
        // own.
        bar->clearMessage();
    }
}

void CMainWindow::ShowAnswering(bool answering) {
    m_indicator->ShowAnswering(answering);
    // Without a connection only the indicator is updated, and the message from ShowConnection
    // stays in the status bar.
    if (!m_core.Connection().IsConnected()) return;
    // Said while it lasts: a run goes on, but the controller may not follow it.
    if (answering) {
        statusBar()->showMessage(m_indicator->toolTip(), kConnectedAgainMs);
    } else {
        // No timeout here: the message stays until another replaces it, whereas the news that the
        // controller answers again goes after 5000 ms.
        statusBar()->showMessage(m_indicator->toolTip());
    }
}

void CMainWindow::OnConnectDevice() { m_core.Connection().OnConnectDevice(); }

void CMainWindow::OnDisconnectDevice() { m_core.Connection().OnDisconnectDevice(); }

void CMainWindow::OnRunRecords() {
    // Covers the whole life of the dialog, whose exec() runs an event loop of its own in which a
    // request to close the program can arrive. Declared before the dialog, it is released only
    // after the dialog is gone. The other dialogs below do the same.
    const CCloseGate::Nested nested(&m_app.Gate());
    CRunRecordsDialog dialog(QString::fromStdString(m_core.RecordFolder().string()), this);
    dialog.exec();
}

// May be used during a run. Cancelling changes nothing; otherwise the choice is stored first and
// then given to the engine.
void CMainWindow::OnAfterStop() {
    const CCloseGate::Nested nested(&m_app.Gate());
    CAfterStopDialog dialog(m_core.Engine().GetStopState(), this);
    if (dialog.exec() != QDialog::Accepted) return;
    const StopState state = dialog.Choice();
    // Stored at once, so that the choice outlives a crash.
    QSettings& settings = m_app.Settings();
    settings.setValue(kAfterStopKey, QString::fromStdString(FormatStopState(state)));
    // A failed write is told but does not stop the choice: it still reaches the engine and holds
    // for this session.
    if (const QString problem = SyncSettings(settings); !problem.isEmpty()) TellSettingsNotWritten(problem);
    m_core.Engine().SetStopState(state);
}

void CMainWindow::OnRemoteControl() {
    const CCloseGate::Nested nested(&m_app.Gate());
    // A choice still waiting for the run to end is shown in preference to the endpoints in use, so
    // opening the dialog again does not lose it.
    const RemoteOptions current = m_pendingRemote.value_or(m_remote->Options());
    // The state is passed as a function, so the dialog can ask for it again while it is open and
    // need not show only how things stood at the start.
    CRemoteControlDialog dialog(current, [this] { return m_remote->State(); }, this);
    if (dialog.exec() != QDialog::Accepted) return;
    const RemoteOptions choice = dialog.Choice();
    // Stored at once, so that the choice outlives a crash.
    QSettings& settings = m_app.Settings();
    WriteRemoteSettings(settings, choice);
    if (const QString problem = SyncSettings(settings); !problem.isEmpty()) TellSettingsNotWritten(problem);
    // A run keeps the stream it began with.
    if (m_core.Engine().IsIdle()) {
        // An older waiting choice is dropped, or it would replace this newer one the next time a
        // run ends.
        m_pendingRemote.reset();
        m_remote->Start(choice);
    } else {
        // Held until OnRunStateChanged sees Idle; a second change during the same run simply
        // replaces the first.
        m_pendingRemote = choice;
        statusBar()->showMessage("The remote control's new endpoints take effect once the run is over");
    }
}

void CMainWindow::OnRig() {
    if (!m_core.Engine().IsIdle()) return;
    const CCloseGate::Nested nested(&m_app.Gate());
    CRigDialog dialog(m_transit.Current().rig, this);
    // Idle is tested again because the dialog's event loop lets other commands through, and a run
    // may have started meanwhile. The new rig is then dropped and the old one stays.
    if (dialog.exec() != QDialog::Accepted || !m_core.Engine().IsIdle()) return;
    // Starts from a copy of the current settings, so that changing the rig leaves the compensation
    // switch as it was; OnCompensate does the reverse.
    TransitSettings choice = m_transit.Current();
    choice.rig = dialog.Rig();
    SetTransit(choice);
}

void CMainWindow::OnCompensate() {
    if (!m_core.Engine().IsIdle()) return;
    TransitSettings choice = m_transit.Current();
    // Turns the stored value round and not the action's tick, which Qt has already flipped by
    // itself.
    choice.compensate = !choice.compensate;
    SetTransit(choice);
}

// The one way by which changed transit settings reach the core. Callers must have made sure that
// the engine is idle, as nothing here checks it.
void CMainWindow::SetTransit(const TransitSettings& choice) {
    if (const QString problem = m_transit.Set(choice, m_app.GetActiveDoc()); !problem.isEmpty()) {
        TellSettingsNotWritten(problem);
    }
    // The core gets what m_transit now holds and not the argument, so both work with the same
    // settings even when storing them failed.
    m_core.SetTransit(m_transit.Current());
    UpdateCommandUI();
}

// Three cases: nothing stored gives Leave without a word, a readable text gives its state, and an
// unreadable one gives Leave together with a message.
void CMainWindow::ReadStopState() {
    // None stored: the valves are left as they are, as before there was a choice.
    const QVariant stored = m_app.Settings().value(kAfterStopKey);
    const std::string text = stored.toString().toStdString();
    // An empty optional therefore means only "stored but not readable"; a missing value has
    // already become Leave() and does not cause the message.
    const std::optional<StopState> state = stored.isValid() ? ParseStopState(text) : StopState::Leave();
    // The engine is set before the early return, so it has a definite state in all three cases.
    m_core.Engine().SetStopState(state.value_or(StopState::Leave()));
    if (state) return;
    // Said once the window is up; the stored text is kept for a later version to read.
    const std::string message = "The stored choice of what the valves do after a stop (\"" + text +
                                "\") cannot be read.\nThe valves are left as they are after a stop until "
                                "it is chosen again under Operation > After Stop.";
    QMetaObject::invokeMethod(
        this, [this, message] { m_ui.MessageBox(message, kProgramTitle, MessageButtons::Ok, MessageIcon::Warning); },
        Qt::QueuedConnection);
}

void CMainWindow::TellSettingsNotWritten(const QString& why) {
    // Told once for this window: the recent files, After Stop, Remote Control and the transit
    // settings all end here, and one disk problem would otherwise be repeated at every change.
    if (m_bSettingsFailureTold) return;
    m_bSettingsFailureTold = true;
    // A choice made during a run (After Stop, Remote Control) may find it.
    TellProblem("The settings cannot be saved: " + why.toStdString() +
                ".\nThe After Stop choice and the recent experiments hold only until the program ends.");
}

// Shows the text in the notice bar with its line breaks, and in the status bar, which has one
// line, with spaces in their place. It opens no dialog and returns at once, so it can be called
// during a run.
void CMainWindow::TellProblem(const std::string& text) {
    const QString said = QString::fromStdString(text);
    m_notice->Tell(said);
    // replace() changes the string it is called on, hence the copy of the constant text.
    statusBar()->showMessage(QString(said).replace('\n', ' '));
}

// File > Exit also arrives here through close(). If the application refuses, the event is ignored
// and the window stays open.
void CMainWindow::closeEvent(QCloseEvent* event) { event->setAccepted(m_app.OnCloseRequest()); }

void CMainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Takes any URLs at this point; whether one of them is a local file is settled at the drop.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainWindow::dropEvent(QDropEvent* event) {
    if (OpenDroppedFiles(event->mimeData()->urls())) event->acceptProposedAction();
}

// Skips what is not a local file: of a web address, a.kdx and b.kdx, only a.kdx is opened. True
// means that a file was handed to the application, not that it could be opened; false leaves the
// drop unaccepted.
bool CMainWindow::OpenDroppedFiles(const QList<QUrl>& urls) {
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        m_app.OpenDocumentFile(url.toLocalFile());
        UpdateCommandUI();
        return true;  // one experiment at a time: the first file dropped
    }
    return false;
}

void CMainWindow::UpdateEditCommands() {
    using namespace Command;
    const CEditHistory* history = m_app.History();
    const CExperimentDocument* doc = m_app.GetActiveDoc();
    // Puts the menu text together: an edit named "move" gives "&Undo move", a tab and "Ctrl+Z",
    // and an empty name gives just "&Undo", the tab and the key.
    const auto named = [](const char* command, const QString& edit, const char* key) {
        return QString::fromUtf8(command) + (edit.isEmpty() ? QString() : QStringLiteral(" ") + edit) +
               QStringLiteral("\t") + QString::fromUtf8(key);
    };
    Action(kEditUndo)->setText(named("&Undo", history ? history->UndoText() : QString(), "Ctrl+Z"));
    Action(kEditRedo)->setText(named("&Redo", history ? history->RedoText() : QString(), "Ctrl+Y"));
    Action(kEditUndo)->setEnabled(history && history->CanUndo());
    Action(kEditRedo)->setEnabled(history && history->CanRedo());
    // CurrentChannel() counts from 0 and indexes the list of used channels directly. It is read
    // only if there is an experiment.
    const bool channelUsed = doc && doc->UsedChannels()[std::size_t(doc->CurrentChannel())];
    Action(kEditCopy)->setEnabled(channelUsed);
    // Cut and Paste change the experiment and so need an idle engine; Copy only reads it and stays
    // available during a run.
    Action(kEditCut)->setEnabled(doc && m_core.Engine().IsIdle() && channelUsed);
    Action(kEditPaste)->setEnabled(doc && m_core.Engine().IsIdle());
}

// Receives the keys of kEditKeys. A focused QLineEdit gets the edit itself and the experiment is
// left alone; any other focus, other kinds of text widget included, sends the key to the
// experiment's command.
void CMainWindow::OnEditKey(int command) {
    using namespace Command;
    if (auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
        switch (command) {
            case kEditUndo: field->undo(); break;
            case kEditRedo: field->redo(); break;
            case kEditCut: field->cut(); break;
            case kEditCopy: field->copy(); break;
            case kEditPaste: field->paste(); break;
            default: break;
        }
        return;
    }
    // Brings the enabling up to date before the trigger, which does nothing on a greyed action; a
    // key pressed between two refreshes is thus judged by the present state.
    UpdateCommandUI();
    Action(command)->trigger();
}

// Returns true only when the intervals have been put on the clipboard. OnEditCut relies on this to
// remove nothing that was not copied first.
bool CMainWindow::CopyChannel() {
    const CExperimentDocument* doc = m_app.GetActiveDoc();
    if (!doc) return false;
    const std::string text = IntervalsAsText(*doc, doc->CurrentChannel());
    // Channels are numbered from 0 in the experiment and from 1 for the user, so index 0 reads
    // "Channel 1".
    const QString channel = QString::number(doc->CurrentChannel() + 1);
    if (text.empty()) {
        statusBar()->showMessage(QStringLiteral("Channel %1 has no intervals to copy").arg(channel));
        return false;
    }
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    // Counts line ends, which is right as long as IntervalsAsText ends each row, the last one too,
    // with a newline. One row on index 2 gives "1 interval of channel 3 on the clipboard", two
    // rows give "2 intervals".
    const auto rows = std::count(text.begin(), text.end(), '\n');
    statusBar()->showMessage(
        QStringLiteral("%1 interval%2 of channel %3 on the clipboard").arg(rows).arg(rows == 1 ? "" : "s", channel));
    return true;
}

void CMainWindow::OnEditCopy() { CopyChannel(); }

void CMainWindow::OnEditCut() {
    CExperimentDocument* doc = m_app.GetActiveDoc();
    // The order of the tests matters: CopyChannel comes last, so a cut refused during a run leaves
    // the clipboard as it was.
    if (!doc || !m_core.Engine().IsIdle() || !CopyChannel()) return;
    CutIntervals(*doc);
}

void CMainWindow::OnEditPaste() {
    CExperimentDocument* doc = m_app.GetActiveDoc();
    // Checked here as well as in UpdateEditCommands, so the rule holds even if the action's
    // enabling is out of date.
    if (!doc || !m_core.Engine().IsIdle()) return;
    const PasteResult result = PasteIntervals(*doc, QGuiApplication::clipboard()->text().toStdString());
    // The result brings its own sentence, which is shown whether or not the clipboard held usable
    // rows.
    statusBar()->showMessage(QString::fromStdString(result.said));
}
