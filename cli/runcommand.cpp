// run: an experiment run on-line from the command line, with the same tick
// thread and workers as the program, drawing into nothing.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "commands.h"
#include "controller.h"
#include "interrupt.h"
#include "model/timetext.h"
#include "model/transitrig.h"
#include "openedexperiment.h"
#include "remote/rigpublisher.h"
#include "run/queuedruntarget.h"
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
    // Declared in this order so that the document (and the worker it holds)
    // goes first, then the target it posts to, then the controller.
    Controller controller;
    CQueuedRunTarget target;
    OpenedExperiment experiment(&controller.Engine());
    if (!controller.Connect(device, code)) return code;
    if (!experiment.Open(file, code)) return code;
    CExperimentDocument& doc = experiment.doc;
    if (doc.m_nExpTime <= 0 || doc.m_units.empty()) {
        return Fail(kExitBadInput, file + " has nothing to run: it needs an experiment time and an interval");
    }
    doc.m_transit = *transit.value;

    CRunEngine& engine = controller.Engine();
    if (!options.noRecord) engine.Recorder().SetPlaces(DefaultRunRecordFolder(), options.recordFile);
    engine.Recorder().SetProblemListener([](const RecordProblem& problem) {
        std::fprintf(stderr, "vantor4-cli: the run record %s: %s\n",
                     problem.kind == RecordProblem::Kind::CannotWrite ? "cannot be written" : "is incomplete",
                     problem.why.c_str());
    });
    engine.SetStopState(options.afterStop);
    // Published while it runs: no commands are taken, there is nothing to ask.
    CRemoteRig remote(
        engine, options.remote, [] {},
        [](const std::string& problem) { std::fprintf(stderr, "vantor4-cli: %s\n", problem.c_str()); });
    for (const std::string& problem : remote.Problems()) std::fprintf(stderr, "vantor4-cli: %s\n", problem.c_str());
    doc.m_pRunTarget = &target;
    engine.StartClock();
    CatchInterrupts();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    doc.OnModeOnline();
    remote.Publisher().SetStatus(RigStatusOf(&doc, engine));
    doc.OnRun();
    if (!doc.IsRunUnderWay()) return Fail(kExitFailure, "the run did not start");
    // A controller that falls silent during the run: said, recorded and published.
    controller.Link().SetAnsweringListener([&engine, &remote](bool answering) {
        engine.RecordAnswering(answering);
        std::fprintf(stderr, answering ? "vantor4-cli: the controller answers again\n"
                                       : "vantor4-cli: the controller is not answering: no report from it for 500 ms\n");
        RigStatus status = remote.Publisher().Status();
        status.answering = answering;
        remote.Publisher().SetStatus(status);
    });
    const RunPreRoll preRoll = engine.PreRoll();
    const std::string compensated =
        doc.m_transit.compensate ? ", compensated for transit delays, after a pre-roll of " +
                                       FormatDelaySeconds(preRoll.ms) + " s"
                                 : "";
    std::printf("running %s: %s%s\n", file.c_str(), FormatTime(doc.m_nExpTime).c_str(), compensated.c_str());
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
    // Woken by the worker's end; the experiment's time is shown once a
    // second, counting up to 0 through a pre-roll.
    int shownSecond = FloorSeconds(-preRoll.ms);
    while (doc.m_pTransmissionWorker) {
        const auto toNextSecond =
            std::chrono::milliseconds((shownSecond + 1) * 1'000 - engine.ChamberMs(engine.TicksRun()));
        if (target.NextFinished(std::max(toNextSecond, std::chrono::milliseconds(TICK_MS)))) doc.OnWorkerFinished();
        const int second = FloorSeconds(engine.ChamberMs(engine.TicksRun()));
        if (second > shownSecond) {
            shownSecond = second;
            std::printf("elapsed %s\n", FormatSignedTimeHMS(second * 1'000).c_str());
        }
    }
    // The run's end (its run-end report, the record's end, the valves after
    // a stop) goes out after the worker's end.
    engine.WaitIdle(kEndTimeout);
    controller.Link().SetAnsweringListener({});
    over = true;
    WakeInterruptWait();
    interrupts.join();
    // The record was finished at the run's end; its listener has said what
    // failed, and the stream has told the run's end.
    engine.Recorder().Flush();
    const int recordCode = engine.Recorder().WriteError().empty() ? kExitOk : kExitFailure;
    const std::string ran = TimeRan(engine.ChamberMs(engine.TicksRun()), preRoll.ms, doc.m_nExpTime) +
                            "; valves open: " + OpenValves(engine.m_StateSent);
    if (!controller.Link().IsOpen()) {
        std::printf("run ended after %s\n", ran.c_str());
        return controller.Lost();
    }
    if (stopping) {
        std::printf("run stopped after %s\n", ran.c_str());
    } else {
        std::printf("run over\n");
    }
    return recordCode;
}
