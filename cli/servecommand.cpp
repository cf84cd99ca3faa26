// serve: the headless rig server. Connects to the controller, then carries
// out the control socket's commands and publishes the event stream until
// SIGTERM or SIGINT; a lost controller is looked for again, as the window does.

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "cliexperimentfile.h"
#include "cliuiservices.h"
#include "commands.h"
#include "controller.h"
#include "interrupt.h"
#include "model/experimentdocument.h"
#include "remote/remoterig.h"
#include "remote/rigcommands.h"
#include "remote/rigpublisher.h"
#include "run/connection.h"
#include "run/controllerpoll.h"
#include "run/runengine.h"
#include "run/runtarget.h"

namespace {

// The server's one thread for the experiment: calls posted from any thread
// run here in order, as a window's event loop runs them.
class ServeLoop {
public:
    void Post(std::function<void()> call) {
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(std::move(call));
        }
        m_wake.notify_one();
    }
    // Runs the calls posted until Quit; with until, only until it holds.
    // What until looks at changes only in a posted call (a connection's
    // result, a download's end), so the loop sleeps until one comes.
    void Run(const std::function<bool()>& until = {}) {
        std::unique_lock lock(m_mutex);
        while (!m_quit && !(until && until())) {
            m_wake.wait(lock, [this] { return m_quit || !m_calls.empty(); });
            if (m_quit) break;
            std::function<void()> call = std::move(m_calls.front());
            m_calls.pop_front();
            lock.unlock();
            call();
            lock.lock();
        }
    }
    void Quit() {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_one();
    }
    bool Quitting() const {
        std::lock_guard lock(m_mutex);
        return m_quit;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_calls;
    bool m_quit = false;
};

// No one to ask; a download runs on a thread of its own while the loop goes
// on, so that status and the other commands are answered meanwhile.
class ServeUi : public CliUiServices {
public:
    explicit ServeUi(ServeLoop& loop) : m_loop(loop) {}
    void RunWithProgress(const std::string&, int, const std::function<void(const ProgressReport&)>& task) override {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            task([](int, const std::string&) { return true; });
            done = true;
            m_loop.Post([] {});  // wakes the loop
        });
        m_loop.Run([&] { return done.load(); });
        worker.join();
    }

private:
    ServeLoop& m_loop;
};

// The worker's end, handed to the loop; nothing is drawn.
class ServeRunTarget : public CRunTarget {
public:
    ServeRunTarget(ServeLoop& loop, std::function<void()> finished) : m_loop(loop), m_finished(std::move(finished)) {}
    void PostWorkerFinished() override {
        m_loop.Post([this] { m_finished(); });
    }
    void PostProgress() override {}

private:
    ServeLoop& m_loop;
    std::function<void()> m_finished;
};

// An experiment opened by the control socket.
struct ServedExperiment {
    ServedExperiment(ServeLoop& loop, CRunEngine& engine) : ui(loop), doc(ui, file, &engine) {}
    ServeUi ui;
    CCliExperimentFile file;
    CExperimentDocument doc;
};

class ServeRigCommands : public CRigCommands {
public:
    ServeRigCommands(ServeLoop& loop, Controller& controller, CConnection& connection, CRigPublisher& publisher,
                     TransitSettings transit)
        : CRigCommands(controller.Engine(), publisher),
          m_loop(loop),
          m_connection(connection),
          m_transit(std::move(transit)),
          m_target(loop, [this] {
              if (m_experiment) m_experiment->doc.OnWorkerFinished();
          }) {}

    ~ServeRigCommands() override { Close(); }

    const CExperimentDocument* Experiment() const { return m_experiment ? &m_experiment->doc : nullptr; }

    // The controller's input or the connection changed, or a run ended.
    void Poll() {
        if (m_poll) m_poll->Poll();
    }
    void Close() {
        if (!m_experiment) return;
        CExperimentDocument& doc = m_experiment->doc;
        doc.AbortRun();
        m_poll.reset();
        m_experiment.reset();
    }

protected:
    CExperimentDocument* Document() override { return m_experiment ? &m_experiment->doc : nullptr; }

    std::string OpenExperiment(const std::string& path) override {
        auto opened = std::make_unique<ServedExperiment>(m_loop, m_engine);
        if (!opened->doc.OnOpenDocument(path)) return opened->ui.LastMessage();
        Close();
        m_experiment = std::move(opened);
        CExperimentDocument& doc = m_experiment->doc;
        doc.ResetRunState();
        doc.m_pRunTarget = &m_target;
        doc.m_bReady = true;  // no view to wait for
        doc.m_transit = m_transit;
        // The selector's position now is taken over, as the window's first poll does.
        m_poll = std::make_unique<CControllerPoll>(doc, m_connection);
        m_poll->Poll();
        return {};
    }

    void Later(std::function<void()> step) override { m_loop.Post(std::move(step)); }

private:
    ServeLoop& m_loop;
    CConnection& m_connection;
    const TransitSettings m_transit;  // the rig's, for every experiment opened
    ServeRunTarget m_target;
    std::unique_ptr<ServedExperiment> m_experiment;
    std::unique_ptr<CControllerPoll> m_poll;
};

}  // namespace

int RunServe(const std::string& device, const ServeOptions& options) {
    int code = kExitOk;
    const Checked<TransitSettings> transit = ReadTransit(options.transit);
    if (!transit.value) return Fail(kExitBadInput, transit.error);
    Controller controller;
    if (!controller.Choose(device, code)) return code;
    CRunEngine& engine = controller.Engine();
    engine.Recorder().SetPlaces(DefaultRunRecordFolder());
    engine.Recorder().SetProblemListener([](const RecordProblem& problem) {
        std::fprintf(stderr, "vantor4-cli: the run record %s: %s\n",
                     problem.kind == RecordProblem::Kind::CannotWrite ? "cannot be written" : "is incomplete",
                     problem.why.c_str());
    });
    engine.SetStopState(options.afterStop);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    ServeLoop loop;
    CliUiServices ui;
    std::function<void()> connectionChanged;
    CConnection connection(
        controller.Link(), engine, ui, [&loop](std::function<void()> call) { loop.Post(std::move(call)); },
        [&](ConnectionState state) {
            if (state == ConnectionState::Lost) std::printf("controller lost; looking for it\n");
            if (state == ConnectionState::Connected) std::printf("controller connected (device %s)\n", device.c_str());
            if (connectionChanged) connectionChanged();
        },
        [&](bool answering) {
            std::printf(answering ? "controller answering again\n"
                                  : "controller not answering: no report from it for 500 ms\n");
            if (connectionChanged) connectionChanged();
        });
    connection.OnConnectDevice();
    loop.Run([&] {
        const ConnectionState state = connection.State();
        return state == ConnectionState::Connected || state == ConnectionState::Disconnected;
    });
    if (!connection.IsConnected()) {
        return Fail(kExitBadInput, ui.LastMessage().empty() ? "Can't connect to Vantor-4! (device " + device + ")"
                                                            : ui.LastMessage());
    }

    CRemoteRig rig(
        engine, options.remote, [&] { loop.Post([&rig] { rig.RunPending(); }); },
        [](const std::string& problem) { std::fprintf(stderr, "vantor4-cli: %s\n", problem.c_str()); });
    ServeRigCommands commands(loop, controller, connection, rig.Publisher(), *transit.value);
    const auto publishStatus = [&] {
        rig.Publisher().SetStatus(RigStatusOf(commands.Experiment(), engine));
    };
    connectionChanged = [&] {
        commands.Poll();
        publishStatus();
    };
    engine.SetStateListener([&](RunState state) {
        loop.Post([&, state] {
            rig.Publisher().RunStateChanged(state);
            if (state == RunState::Idle) commands.Poll();
            publishStatus();
        });
    });
    controller.Link().SetInputListener([&] {
        loop.Post([&] {
            commands.Poll();
            publishStatus();
        });
    });
    engine.StartClock();
    rig.StartControl(commands);
    // Each socket that could not open, with why; a server nobody can command is no server.
    for (const std::string& problem : rig.Problems()) std::fprintf(stderr, "vantor4-cli: %s\n", problem.c_str());
    if (!rig.ControlListening()) {
        controller.Link().SetInputListener({});
        engine.SetStateListener({});
        engine.StopClock();
        return Fail(kExitBadInput, "serve needs its control socket: nothing to obey without it");
    }
    publishStatus();
    if (rig.EventsListening()) std::printf("events on %s\n", rig.EventsEndpoint().c_str());
    if (rig.ControlListening()) std::printf("control on %s\n", rig.ControlEndpoint().c_str());

    CatchInterrupts();
    CatchReloads();
    std::thread interrupts([&] {
        for (;;) {
            const CaughtSignal caught = WaitForSignal(std::chrono::milliseconds(-1));
            if (caught == CaughtSignal::Interrupt) break;
            if (loop.Quitting()) return;
            if (caught == CaughtSignal::Reload) {
                // SIGHUP: the clients let in over tcp are read again, without a restart.
                loop.Post([&rig] {
                    const std::string why = rig.ReloadAllowList();
                    if (why.empty()) {
                        std::printf("allow-list read again\n");
                    } else {
                        std::fprintf(stderr, "vantor4-cli: %s\n", why.c_str());
                    }
                });
            }
        }
        loop.Quit();
    });
    loop.Run();
    WakeInterruptWait();
    interrupts.join();

    std::printf("stopping\n");
    rig.StopControl();
    controller.Link().SetInputListener({});
    engine.SetStateListener({});
    commands.Close();
    engine.WaitIdle(std::chrono::seconds(10));
    engine.StopClock();
    return kExitOk;
}
