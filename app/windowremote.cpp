/*
 * Joins the core's remote interface to the main window. Start brings up the remote side, then
 * builds the command object on its publisher and hands that object to the control socket. A
 * command from the socket goes through the window's own actions or the application's document
 * handling, and comes back as text: empty when there is no objection, otherwise the refusal.
 * Options and State read the running rig, and without one Options falls back to the stored
 * settings.
 */
#include "windowremote.h"

#include <QAction>
#include <QMetaObject>
#include <QStatusBar>
#include <utility>

#include "app/application.h"
#include "app/commandids.h"
#include "app/mainwindow.h"
#include "app/remotesettings.h"
#include "model/experimentdocument.h"
#include "model/valveevent.h"
#include "remote/remoteaccess.h"
#include "remote/rigcommands.h"
#include "remote/rigpublisher.h"
#include "run/experimentrun.h"

// The control socket's commands given through the window's own: the same
// actions a click triggers, so that the window shows them as its own.
class CWindowRigCommands : public CRigCommands {
public:
    CWindowRigCommands(CApplication& app, CMainWindow& frame, CRigPublisher& publisher)
        : CRigCommands(
              frame.Core().Engine(), [&frame] { return frame.Core().Connection().IsConnected(); }, publisher),
          m_app(app),
          m_frame(frame) {}

protected:
    CExperimentRun* ExperimentRun() override { return m_frame.ActiveRun(); }

    std::string Unavailable(const RemoteCommand& command) override {
        // The window waits on a dialog: what would change the experiment or
        // the controller waits for the user, and so is refused.
        const bool onlyReads = command.verb == RemoteVerb::Status || command.verb == RemoteVerb::Estimate ||
                               command.verb == RemoteVerb::Mark;
        if (!onlyReads && m_app.Gate().Busy()) return "the window has a dialog open: answer it first";
        return {};
    }

    std::string OpenExperiment(const std::string& path) override {
        const QString file = QString::fromStdString(path);
        // Opened and AfterRun both answer without an error; Kept leaves the switch for the refusal
        // below it.
        switch (m_app.ReplaceDocument(file)) {
            case CApplication::OpenResult::Opened: return {};
            case CApplication::OpenResult::AfterRun: return {};
            case CApplication::OpenResult::Unreadable: return path + " cannot be read as an experiment";
            case CApplication::OpenResult::Kept: break;
        }
        return "the open experiment was kept";
    }

    void Later(std::function<void()> step) override {
        // Queued, so the step waits for the event loop of the frame's thread even when Later is
        // called on that same thread. The frame is the context object: a step still pending when
        // it is destroyed is dropped.
        QMetaObject::invokeMethod(&m_frame, std::move(step), Qt::QueuedConnection);
    }

    std::string DoMode(int mode) override {
        static const std::pair<int, int> kModeCommands[] = {{MODE_MANUAL, Command::kModeManual},
                                                            {MODE_ONLINE, Command::kModeOnline},
                                                            {MODE_OFFLINE, Command::kModeOffline},
                                                            {MODE_HOSTMANUAL, Command::kModeHostManual}};
        // A mode in the table goes through its menu action, so a disabled entry refuses it; a
        // number outside the table is left to the base class.
        for (const auto& [number, command] : kModeCommands) {
            if (number == mode) return Trigger(command);
        }
        return CRigCommands::DoMode(mode);
    }
    // Calls OnRun directly because its answer has to go back as text, and an action's trigger()
    // returns nothing.
    std::string DoRun() override { return RunAnswerText(m_frame.OnRun()); }
    std::string DoPause() override { return Trigger(Command::kPause); }
    std::string DoStop() override { return Trigger(Command::kStop); }
    void DoDownload() override { Trigger(Command::kDownload); }

private:
    // Gives a command as its menu entry would; refused when the window does not offer it now.
    std::string Trigger(int command) {
        // Brings the enabled states up to date before isEnabled is asked. The check has to come
        // before trigger(), which does nothing on a disabled action and does not say so. A command
        // without an action is refused in the same way.
        m_frame.UpdateCommandUI();
        QAction* action = m_frame.Action(command);
        if (!action || !action->isEnabled()) return "the window does not offer this command now";
        action->trigger();
        return {};
    }

    CApplication& m_app;
    CMainWindow& m_frame;
};

CWindowRemote::CWindowRemote(CApplication& app, CMainWindow& frame) : QObject(&frame), m_app(app), m_frame(frame) {}

CWindowRemote::~CWindowRemote() {
    // The control socket calls the commands: it closes first.
    m_frame.Core().StopControl();
}

void CWindowRemote::Start(const RemoteOptions& options) {
    CControllerCore& core = m_frame.Core();
    // The socket was given the commands, and the commands the old rig's publisher, so they are
    // taken down in that order before StartRemote runs again. On the first start m_commands is
    // still null and the reset does nothing.
    core.StopControl();
    m_commands.reset();
    core.StartRemote(options);
    m_commands = std::make_unique<CWindowRigCommands>(m_app, m_frame, core.Remote()->Publisher());
    core.StartControl(*m_commands);
    // Said once, when the window is up: the program goes on without them.
    std::string said;
    for (const std::string& problem : core.Remote()->Problems()) said += problem + "\n";
    if (!said.empty()) {
        // Drops the line break after the last problem: two problems "a" and "b" gather as "a\nb\n"
        // and are shown as "a\nb".
        said.pop_back();
        // The text is captured by value, since the local string is gone by the time the queued
        // call runs.
        QMetaObject::invokeMethod(this, [this, said] { m_frame.TellProblem(said); }, Qt::QueuedConnection);
    }
}

RemoteOptions CWindowRemote::Options() const {
    const CRemoteRig* rig = m_frame.Core().Remote();
    return rig ? rig->Options() : ReadRemoteSettings(m_app.Settings());
}

RemoteControlState CWindowRemote::State() const {
    RemoteControlState state;
    // Without a rig these fields keep their defaults; the key and the allow-list path below are
    // filled in either way, from the folder the options give.
    if (const CRemoteRig* rig = m_frame.Core().Remote()) {
        state.events = rig->EventsEndpoint();
        state.control = rig->ControlEndpoint();
        state.eventsListening = rig->EventsListening();
        state.controlListening = rig->ControlListening();
        state.problems = rig->Problems();
        state.bridge = rig->BridgeStatus();
        state.recent = rig->RecentCommands();
    }
    const RemoteOptions options = Options();
    const std::filesystem::path config = ConfigFolderOf(options);
    // Shown once made: the dialog itself makes no keys.
    std::string error;
    if (std::filesystem::exists(PublicKeyFile(config))) state.publicKey = ProgramPublicKey(config, error);
    state.allowList = AllowListFile(config).string();
    return state;
}

void CWindowRemote::ReloadAllowList() {
    CRemoteRig* rig = m_frame.Core().Remote();
    // With no rig there is no list to read again, and nothing is said.
    if (!rig) return;
    const std::string why = rig->ReloadAllowList();
    if (why.empty()) {
        m_frame.statusBar()->showMessage("The remote control's allow-list was read again");
    } else {
        m_frame.TellProblem(why);
    }
}
