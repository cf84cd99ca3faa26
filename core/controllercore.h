#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "device/controllerlink.h"
#include "emulator/devicechoice.h"
#include "model/transitrig.h"
#include "remote/remoterig.h"
#include "run/connection.h"
#include "run/runengine.h"

class CExperimentDocument;
class CControllerPoll;
class CExperimentRun;
class CRigCommands;
class UiServices;

// What a controller's core tells its owner. Each is run through the owner's
// post function, on the owner's thread, whichever thread the news came from;
// any may stay unset.
struct ControllerNews {
    // The connection's state changed.
    std::function<void(ConnectionState)> connection;
    // The connected controller stopped answering, or answers again.
    std::function<void(bool answering)> answering;
    // The run state changed; how the run stood when it did: ended by a stop
    // request, and the experiment's time it reached (ms).
    std::function<void(RunState state, bool stopped, int msRun)> runState;
    // The controller's input changed (its selector, its run button): told
    // once however many reports came before the owner got to it.
    std::function<void()> input;
    // A run's record cannot be written, or was left incomplete.
    std::function<void(const RecordProblem&)> recordProblem;
    // The remote interface found a problem while it works (a TTL peer that
    // does not answer).
    std::function<void(const std::string&)> remoteProblem;
};

// One controller's whole life, the same for the window, `vantor4-cli serve`
// and `vantor4-cli run`: the link over its backend, the run engine and its
// 20 ms clock (from construction to destruction), the connection (connect,
// probes, loss, replug), where runs are recorded, the after-stop choice, the
// rig that experiments take, and the remote interface (event stream,
// control socket, TTL bridge) with the status it publishes. Its owner gives
// it one post function that runs a call later on the owner's thread (the
// window queues it to its event loop, the command-line tool to its own
// loop); every piece of news and every result of the connection is handed
// over through it.
class CControllerCore {
public:
    using Post = std::function<void(std::function<void()>)>;

    CControllerCore(DeviceChoice device, UiServices& ui, Post post, ControllerNews news);
    // Closes the remote interface, then stops the clock; the link closes with the engine.
    ~CControllerCore();
    CControllerCore(const CControllerCore&) = delete;
    CControllerCore& operator=(const CControllerCore&) = delete;

    CControllerLink& Link() { return m_link; }
    CRunEngine& Engine() { return m_engine; }
    const CRunEngine& Engine() const { return m_engine; }
    CConnection& Connection() { return m_connection; }
    const CConnection& Connection() const { return m_connection; }
    CHidBackend& Backend() { return *m_device.backend; }
    // The in-process emulator, or nullptr when the controller is elsewhere.
    CVantorEmulator* Emulator() const { return m_device.emulator.get(); }

    // Where runs are recorded: a file per run in folder, and also file when given.
    void SetRecordPlaces(const std::filesystem::path& folder, const std::string& file = {});
    const std::filesystem::path& RecordFolder() const { return m_recordFolder; }

    // The computer's rig and whether runs compensate its transit delays:
    // what every experiment opened for this controller takes.
    void SetTransit(const TransitSettings& transit) { m_transit = transit; }
    const TransitSettings& Transit() const { return m_transit; }

    // Opens doc for this controller until CloseExperiment (or the next
    // open): its modes, runs and download go through the run returned, its
    // run state is reset (Manual selected, or told once connected), and the
    // published status describes it.
    CExperimentRun& OpenExperiment(CExperimentDocument& doc);
    // The experiment is no longer the controller's; a run of it must be over.
    void CloseExperiment();
    // The open experiment's run, or nullptr when none is open.
    CExperimentRun* Run() const { return m_run.get(); }

    // The poll of the controller's selector and run button for the open
    // experiment (nothing without one). Starting it anew forgets what it
    // followed and makes the run commands wait for its counted polls again.
    void RestartPoll();
    // One poll, counted towards the run commands' readiness or not; whether
    // the command states may have changed.
    bool PollController(bool counted);
    // The counted polls are over (the run commands are offered).
    bool PollReady() const;

    // Starts the remote interface's event stream and TTL bridge with these
    // options, or again with new ones (the old interface closed first); its
    // control socket stays closed until StartControl.
    void StartRemote(const RemoteOptions& options);
    // Opens the control socket: its commands are carried out by commands, on
    // the owner's thread; they must outlive the socket (StopControl).
    void StartControl(CRigCommands& commands);
    // Closes the control socket: no command is carried out after this returns.
    void StopControl();
    // The remote interface, or nullptr before StartRemote.
    CRemoteRig* Remote() const { return m_remote.get(); }
    // Publishes the rig's status as it stands now (published only when it changed).
    void PublishStatus();

private:
    void OnRunState(RunState state, bool stopped, int msRun);

    Post m_post;
    ControllerNews m_news;
    DeviceChoice m_device;
    CControllerLink m_link;
    CRunEngine m_engine{m_link};
    CConnection m_connection;
    std::filesystem::path m_recordFolder;
    TransitSettings m_transit;
    std::unique_ptr<CExperimentRun> m_run;
    std::unique_ptr<CControllerPoll> m_poll;  // goes before the run it polls for
    std::atomic<bool> m_inputPosted{false};
    // Goes before the engine and the connection it reads.
    std::unique_ptr<CRemoteRig> m_remote;
};
