// run: an experiment run on-line from the command line, with the same tick
// thread and workers as the program, drawing into nothing.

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

int RunRun(const std::vector<std::string>& args) {
    DeviceArgs a;
    int code = kExitOk;
    if (!CommandArgs(args, 1, "run FILE [--device DEV]", a, code)) return code;

    Controller controller;
    if (!controller.Connect(a.device, code)) return code;
    OpenedExperiment experiment;
    if (!experiment.Open(a.rest[0], code)) return code;
    CTAVIRDoc& doc = experiment.doc;
    if (doc.m_nExpTime <= 0 || doc.m_units.empty()) {
        return Fail(kExitBadInput, a.rest[0] + " has nothing to run: it needs an experiment time and an interval");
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
    std::printf("running %s: %s\n", a.rest[0].c_str(), FormatTime(doc.m_nExpTime).c_str());

    bool stopping = false;
    int shownSecond = 0;
    while (doc.m_bRunning || !doc.m_workerList.empty()) {
        if (Interrupted() && !stopping) {
            stopping = true;
            doc.OnStop();
            std::printf("stopping\n");
        }
        const int worker = target.NextFinished(std::chrono::milliseconds(100));
        if (worker >= 0) doc.OnWorkerFinished(worker);
        const int second = g_TickCount * TICK_MS / 1'000;
        if (second > shownSecond) {
            shownSecond = second;
            std::printf("elapsed %s\n", FormatTimeHMS(second * 1'000).c_str());
        }
    }
    // The run-end report follows the end of the count by 110 ms.
    for (int i = 0; i < 100 && g_bBusy; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!g_hDevice.IsOpen()) return controller.Lost();
    std::printf("%s\n", stopping ? "run stopped" : "run over");
    return kExitOk;
}
