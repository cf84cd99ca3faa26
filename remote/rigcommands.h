#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "remote/remotecommand.h"

class CRigPublisher;
class CRunEngine;
class CExperimentDocument;
class CExperimentRun;

// The control socket's commands carried out on the open experiment, on the
// thread that owns it, with the window's enabling rules: a command the
// window would not offer now is refused with the reason, and nothing ever
// waits on a question. The headless server uses it as it is; the window
// overrides the Do* steps to give each command through its own handler.
class CRigCommands {
public:
    // connected: whether a controller is connected now; asked on any thread.
    CRigCommands(CRunEngine& engine, std::function<bool()> connected, CRigPublisher& publisher);
    virtual ~CRigCommands() = default;

    // {"ok": true, ...} or {"ok": false, "error": "..."}. The owner's thread;
    // the rig's status is brought up to date after every command.
    nlohmann::json Execute(const RemoteCommand& command);
    // The reply to "status" from the rig's status as the owner last gave it
    // and the run engine's own state: any thread, never waits for the owner.
    nlohmann::json StatusNow() const;

protected:
    // The open experiment's run, or nullptr when none is open.
    virtual CExperimentRun* ExperimentRun() = 0;
    // Why the owner cannot take this command now ("" when it can): the
    // window refuses what would meet one of its dialogs.
    virtual std::string Unavailable(const RemoteCommand&) { return {}; }
    // Opens path in place of the current experiment (which has no unsaved
    // changes and no run when this is called): "" when open, else why not.
    virtual std::string OpenExperiment(const std::string& path) = 0;
    // Runs step after the reply has gone (the download, which takes 16 s).
    virtual void Later(std::function<void()> step) = 0;
    // Each command once offered; "" when done, else why not.
    virtual std::string DoMode(int mode);
    virtual std::string DoRun();
    virtual std::string DoPause();
    virtual std::string DoStop();
    virtual void DoDownload();

    CRunEngine& m_engine;
    std::function<bool()> m_connected;
    CRigPublisher& m_publisher;

private:
    nlohmann::json Dispatch(const RemoteCommand& command);
    void PublishStatus(bool modeSent);
    nlohmann::json Open(const std::string& path);
    nlohmann::json Mode(CExperimentRun& run, int mode);
    nlohmann::json Run(CExperimentRun& run);
    nlohmann::json Pause(CExperimentRun& run);
    nlohmann::json Stop(CExperimentRun& run);
    nlohmann::json Download(CExperimentRun& run);
    nlohmann::json Estimate(CExperimentDocument& doc);
};

