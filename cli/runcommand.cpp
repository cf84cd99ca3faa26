// run: an experiment run on-line from the command line, with the same tick
// thread and workers as the program, drawing into nothing.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "commandloop.h"
#include "commands.h"
#include "controller.h"
#include "core/controllercore.h"
#include "interrupt.h"
#include "loopruntarget.h"
#include "model/timetext.h"
#include "model/transitrig.h"
#include "openedexperiment.h"
#include "printedproblems.h"
#include "run/experimentrun.h"
#include "run/runengine.h"
#include "run/runrecorder.h"

namespace {

// The run's end follows its last tick by about 110 ms; this is only a bound.
constexpr std::chrono::seconds kEndTimeout{10};

// The channels (1 to 8) a valve-state byte opens, e.g. "2, 5", or "none".
std::string OpenValves(std::uint8_t state) {
    std::string list;
    for (int channel = 0; channel < 8; ++channel) {
        if (!(state & (1 << channel))) continue;
        list += (list.empty() ? "" : ", ") + std::to_string(channel + 1);
    }
    return list.empty() ? "none" : list;
}

// How far a run got in the experiment's time, or in its pre-roll.
std::string TimeRan(int chamberMs, int preRollMs, int experimentTime) {
    if (chamberMs < 0) {
        return FormatDelaySeconds(preRollMs + chamberMs) + " s of the " + FormatDelaySeconds(preRollMs) +
               " s pre-roll";
    }
    return FormatTime(chamberMs) + " of " + FormatTime(experimentTime);
}

}  // namespace

int RunRun(const std::string& device, const std::string& file, const RunOptions& options) {
    int code = kExitOk;
    const Checked<TransitSettings> transit = ReadTransit(options.transit, file);
    if (!transit.value) return Fail(kExitBadInput, transit.error);
    if (!options.recordFile.empty() && !std::ofstream(options.recordFile, std::ios::app)) {
        return Fail(kExitBadInput, "cannot write the run record to " + options.recordFile + ": " +
                                       std::strerror(errno));
    }
    std::string error;
    DeviceChoice choice = ChooseDevice(device, error);
    if (!choice.backend) return Fail(kExitBadInput, error);

    // Declared in this order so that the core (whose run holds the document
    // and the worker) goes first, then the target the worker posts to, then
    // the document.
    CCommandLoop loop;
    CliUiServices ui;
    OpenedExperiment experiment;
    CExperimentRun* run = nullptr;
    CLoopRunTarget target(loop, [&run] { run->OnWorkerFinished(); });
    ControllerNews news;
    // A controller that falls silent during the run: said, recorded and published.
    news.answering = [](bool answering) {
        PrintProblem(answering ? "the controller answers again"
                               : "the controller is not answering: no report from it for 500 ms");
    };
    news.recordProblem = PrintRecordProblem;
    news.remoteProblem = PrintProblem;
    CControllerCore core(std::move(choice), ui, [&loop](std::function<void()> call) { loop.Post(std::move(call)); },
                         std::move(news));
    if (!core.Connection().OpenNow()) return CannotConnect(core.Link(), core.Backend(), device);
    if (!experiment.Open(file, code)) return code;
    CExperimentDocument& doc = experiment.doc;
    run = &core.OpenExperiment(doc);  // Manual selected, as the program does
    if (doc.ExperimentTime() <= 0 || doc.Intervals().empty()) {
        return Fail(kExitBadInput, file + " has nothing to run: it needs an experiment time and an interval");
    }
    core.SetTransit(*transit.value);
    doc.SetTransit(core.Transit());

    CRunEngine& engine = core.Engine();
    if (!options.noRecord) core.SetRecordPlaces(DefaultRunRecordFolder(), options.recordFile);
    engine.SetStopState(options.afterStop);
    // Published while it runs: no commands are taken, there is nothing to ask.
    core.StartRemote(options.remote);
    for (const std::string& problem : core.Remote()->Problems()) PrintProblem(problem);
    run->SetRunTarget(&target);
    CatchInterrupts();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    run->OnModeOnline();
    core.PublishStatus();
    run->OnRun();
    if (!run->IsRunUnderWay()) return Fail(kExitFailure, "the run did not start");
    const RunPreRoll preRoll = engine.PreRoll();
    const std::string compensated =
        doc.Transit().compensate ? ", compensated for transit delays, after a pre-roll of " +
                                       FormatDelaySeconds(preRoll.ms) + " s"
                                 : "";
    std::printf("running %s: %s%s\n", file.c_str(), FormatTime(doc.ExperimentTime()).c_str(), compensated.c_str());
    engine.Recorder().Flush();  // the record's files are made
    for (const auto& record : engine.Recorder().Files()) std::printf("record %s\n", record.c_str());

    // Ctrl+C stops the run at the next tick: a thread of its own waits for it.
    std::atomic<bool> stopping{false};
    std::atomic<bool> over{false};
    std::thread interrupts([&] {
        while (!over) {
            if (!WaitForInterrupt(std::chrono::milliseconds(-1)) || over || stopping.exchange(true)) continue;
            engine.StopRun();
            std::printf("stopping\n");
        }
    });
    // Woken by the worker's end and the core's news; the experiment's time
    // is shown once a second, counting up to 0 through a pre-roll.
    int shownSecond = FloorSeconds(-preRoll.ms);
    while (run->HasWorker()) {
        const auto toNextSecond =
            std::chrono::milliseconds((shownSecond + 1) * 1'000 - engine.ChamberMs(engine.TicksRun()));
        loop.RunFor(std::max(toNextSecond, std::chrono::milliseconds(TICK_MS)),
                    [run] { return !run->HasWorker(); });
        const int second = FloorSeconds(engine.ChamberMs(engine.TicksRun()));
        if (second > shownSecond) {
            shownSecond = second;
            std::printf("elapsed %s\n", FormatSignedTimeHMS(second * 1'000).c_str());
        }
    }
    // The run's end (its run-end report, the record's end, the valves after
    // a stop) goes out after the worker's end.
    engine.WaitIdle(kEndTimeout);
    over = true;
    WakeInterruptWait();
    interrupts.join();
    // The record was finished at the run's end; what failed is said, and the
    // stream has told the run's end.
    engine.Recorder().Flush();
    loop.RunPending();
    const int recordCode = engine.Recorder().WriteError().empty() ? kExitOk : kExitFailure;
    const std::string ran = TimeRan(engine.ChamberMs(engine.TicksRun()), preRoll.ms, doc.ExperimentTime()) +
                            "; valves open: " + OpenValves(engine.StateSent());
    if (!core.Link().IsOpen()) {
        std::printf("run ended after %s\n", ran.c_str());
        return ControllerLost(device);
    }
    if (stopping) {
        std::printf("run stopped after %s\n", ran.c_str());
    } else {
        std::printf("run over\n");
    }
    return recordCode;
}
