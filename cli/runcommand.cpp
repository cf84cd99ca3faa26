// run: an experiment run on-line from the command line, with the same tick
// thread and workers as the program, drawing into nothing.

#include <algorithm>
#include <cstdio>
#include <thread>

#include "commands.h"
#include "controller.h"
#include "device/hidtransport.h"
#include "interrupt.h"
#include "model/timetext.h"
#include "openedexperiment.h"
#include "platform/nulldc.h"
#include "run/queuedruntarget.h"
#include "run/runstate.h"
#include "run/ticktimer.h"

namespace {

// The ticks actually run so far. A stop sets the count to the limit at once,
// so a count at the limit is taken only when the run reached it by itself.
int TicksRun(int sofar) {
    const RunTicks ticks = ReadRunTicks();
    std::lock_guard lock(g_csFinished);
    const bool reachedEnd = g_bFinished && !g_bStopped;
    if (ticks.count < ticks.limit || reachedEnd) return std::max(sofar, ticks.count);
    return sofar;
}

// The channels (1 to 8) a valve-state byte opens, e.g. "2, 5", or "none".
std::string OpenValves(std::uint8_t state) {
    std::string list;
    for (int channel = 0; channel < 8; ++channel) {
        if (!(state & (1 << channel))) continue;
        list += (list.empty() ? "" : ", ") + std::to_string(channel + 1);
    }
    return list.empty() ? "none" : list;
}

}  // namespace

int RunRun(const std::string& device, const std::string& file) {
    int code = kExitOk;
    Controller controller;
    if (!controller.Connect(device, code)) return code;
    OpenedExperiment experiment;
    if (!experiment.Open(file, code)) return code;
    CTAVIRDoc& doc = experiment.doc;
    if (doc.m_nExpTime <= 0 || doc.m_units.empty()) {
        return Fail(kExitBadInput, file + " has nothing to run: it needs an experiment time and an interval");
    }

    CNullDC nowhere;  // no window to draw the progress and time into
    CQueuedRunTarget target(nowhere, {});
    doc.m_pRunTarget = &target;
    CTickThread clock;
    CatchInterrupts();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    doc.OnModeOnline();
    doc.OnRun();
    if (!doc.m_bRunning) return Fail(kExitFailure, "the run did not start");
    std::printf("running %s: %s\n", file.c_str(), FormatTime(doc.m_nExpTime).c_str());

    bool stopping = false;
    int ticksRun = 0;
    int shownSecond = 0;
    while (doc.m_bRunning || !doc.m_workerList.empty()) {
        if (Interrupted() && !stopping) {
            stopping = true;
            ticksRun = TicksRun(ticksRun);
            doc.OnStop();
            std::printf("stopping\n");
        }
        // Woken each tick, so the time run is known to the tick when the run stops.
        const int worker = target.NextFinished(std::chrono::milliseconds(TICK_MS));
        if (worker >= 0) doc.OnWorkerFinished(worker);
        ticksRun = TicksRun(ticksRun);
        const int second = ticksRun * TICK_MS / 1'000;
        if (second > shownSecond) {
            shownSecond = second;
            std::printf("elapsed %s\n", FormatTimeHMS(second * 1'000).c_str());
        }
    }
    // The run-end report follows the end of the count by 110 ms.
    for (int i = 0; i < 100 && g_bBusy; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string ran = FormatTime(ticksRun * TICK_MS) + " of " + FormatTime(doc.m_nExpTime) +
                            "; valves open: " + OpenValves(g_OutputState);
    if (!g_hDevice.IsOpen()) {
        std::printf("run ended after %s\n", ran.c_str());
        return controller.Lost();
    }
    if (stopping) {
        std::printf("run stopped after %s\n", ran.c_str());
    } else {
        std::printf("run over\n");
    }
    return kExitOk;
}
