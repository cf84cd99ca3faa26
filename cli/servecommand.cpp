// serve: the headless rig server. Connects to the controller, then carries
// out the control socket's commands and publishes the event stream until
// SIGTERM or SIGINT; a lost controller is looked for again, as the window does.

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "cliexperimentfile.h"
#include "cliuiservices.h"
#include "commandloop.h"
#include "commands.h"
#include "loopruntarget.h"
#include "printedproblems.h"
#include "core/controllercore.h"
#include "interrupt.h"
#include "model/experimentdocument.h"
#include "remote/remoterig.h"
#include "remote/rigcommands.h"
#include "remote/rigpublisher.h"
#include "run/connection.h"
#include "run/experimentrun.h"
#include "run/runengine.h"

namespace {

// No one to ask; a download runs on a thread of its own while the loop goes
// on, so that status and the other commands are answered meanwhile.
class ServeUi : public CliUiServices {
public:
    explicit ServeUi(CCommandLoop& loop) : m_loop(loop) {}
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
    CCommandLoop& m_loop;
};

// An experiment opened by the control socket.
struct ServedExperiment {
    explicit ServedExperiment(CCommandLoop& loop) : ui(loop), doc(ui, file) {}
    ServeUi ui;
    CCliExperimentFile file;
    CExperimentDocument doc;
};

class ServeRigCommands : public CRigCommands {
public:
    ServeRigCommands(CCommandLoop& loop, CControllerCore& core)
        : CRigCommands(core.Engine(), [&core] { return core.Connection().IsConnected(); }, core.Remote()->Publisher()),
          m_loop(loop),
          m_core(core),
          m_target(loop, [this] {
              if (CExperimentRun* run = ExperimentRun()) run->OnWorkerFinished();
          }) {}

    ~ServeRigCommands() override { Close(); }

    // The controller's input or the connection changed, or a run ended.
    void Poll() { m_core.PollController(false); }
    void Close() {
        if (!m_experiment) return;
        if (CExperimentRun* run = ExperimentRun()) run->AbortRun();
        m_core.CloseExperiment();
        m_experiment.reset();
    }

protected:
    CExperimentRun* ExperimentRun() override { return m_experiment ? m_core.Run() : nullptr; }

    std::string OpenExperiment(const std::string& path) override {
        auto opened = std::make_unique<ServedExperiment>(m_loop);
        if (!opened->doc.OnOpenDocument(path)) return opened->ui.LastMessage();
        Close();
        m_experiment = std::move(opened);
        CExperimentDocument& doc = m_experiment->doc;
        doc.SetTransit(m_core.Transit());
        CExperimentRun& run = m_core.OpenExperiment(doc);
        run.SetRunTarget(&m_target);
        run.SetReady(true);  // no view to wait for
        // The selector's position now is taken over, as the window's first poll does.
        m_core.PollController(false);
        return {};
    }

    void Later(std::function<void()> step) override { m_loop.Post(std::move(step)); }

private:
    CCommandLoop& m_loop;
    CControllerCore& m_core;
    CLoopRunTarget m_target;
    std::unique_ptr<ServedExperiment> m_experiment;
};

}  // namespace

int RunServe(const std::string& device, const ServeOptions& options) {
    const Checked<TransitSettings> transit = ReadTransit(options.transit);
    if (!transit.value) return Fail(kExitBadInput, transit.error);
    std::string error;
    DeviceChoice choice = ChooseDevice(device, error);
    if (!choice.backend) return Fail(kExitBadInput, error);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    CCommandLoop loop;
    CliUiServices ui;
    // The commands, once the controller is connected and the remote
    // interface is up; they go before the core.
    ServeRigCommands* served = nullptr;
    const auto poll = [&served] {
        if (served) served->Poll();
    };
    CControllerCore core(
        std::move(choice), ui, [&loop](std::function<void()> call) { loop.Post(std::move(call)); },
        ControllerNews{
            .connection =
                [&](ConnectionState state) {
                    if (state == ConnectionState::Lost) std::printf("controller lost; looking for it\n");
                    if (state == ConnectionState::Connected) {
                        std::printf("controller connected (device %s)\n", device.c_str());
                    }
                    poll();
                },
            .answering =
                [&](bool answering) {
                    std::printf(answering ? "controller answering again\n"
                                          : "controller not answering: no report from it for 500 ms\n");
                    poll();
                },
            .runState =
                [&](RunState state, bool, int) {
                    if (state == RunState::Idle) poll();
                },
            .input = poll,
            .recordProblem = PrintRecordProblem,
            .remoteProblem = PrintProblem,
        });
    core.SetRecordPlaces(DefaultRunRecordFolder());
    core.Engine().SetStopState(options.afterStop);
    core.SetTransit(*transit.value);

    core.Connection().OnConnectDevice();
    loop.Run([&] {
        const ConnectionState state = core.Connection().State();
        return state == ConnectionState::Connected || state == ConnectionState::Disconnected;
    });
    if (!core.Connection().IsConnected()) {
        return Fail(kExitBadInput, ui.LastMessage().empty() ? "Can't connect to Vantor-4! (device " + device + ")"
                                                            : ui.LastMessage());
    }

    core.StartRemote(options.remote);
    CRemoteRig& rig = *core.Remote();
    const auto commands = std::make_unique<ServeRigCommands>(loop, core);
    served = commands.get();
    core.StartControl(*commands);
    // Each socket that could not open, with why; a server nobody can command is no server.
    for (const std::string& problem : rig.Problems()) PrintProblem(problem);
    if (!rig.ControlListening()) {
        core.StopControl();
        served = nullptr;
        return Fail(kExitBadInput, "serve needs its control socket: nothing to obey without it");
    }
    core.PublishStatus();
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
    core.StopControl();
    served = nullptr;
    commands->Close();
    core.Engine().WaitIdle(std::chrono::seconds(10));
    return kExitOk;
}
