// run: an experiment run on-line from the command line, with the same tick
// thread and workers as the program, drawing into nothing.

#include <cstdio>
#include <thread>

#include "commands.h"
#include "controller.h"
#include "interrupt.h"
#include "model/timetext.h"
#include "openedexperiment.h"
#include "platform/nulldc.h"
#include "run/queuedruntarget.h"

int RunRun(const std::vector<std::string>& args) {
    DeviceArgs a;
    int code = kExitOk;
    if (!CommandArgs(args, 1, "run FILE [--device DEV]", a, code)) return code;

    // Declared in this order so that the document (and the workers it holds)
    // goes first, then the target they post to, then the controller.
    Controller controller;
    CNullDC nowhere;  // no window to draw the progress and time into
    CQueuedRunTarget target(nowhere, {});
    OpenedExperiment experiment(&controller.Engine());
    if (!controller.Connect(a.device, code)) return code;
    if (!experiment.Open(a.rest[0], code)) return code;
    CTAVIRDoc& doc = experiment.doc;
    if (doc.m_nExpTime <= 0 || doc.m_units.empty()) {
        return Fail(kExitBadInput, a.rest[0] + " has nothing to run: it needs an experiment time and an interval");
    }

    CRunEngine& engine = controller.Engine();
    doc.m_pRunTarget = &target;
    engine.StartClock();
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
        const int second = engine.m_TickCount * TICK_MS / 1'000;
        if (second > shownSecond) {
            shownSecond = second;
            std::printf("elapsed %s\n", FormatTimeHMS(second * 1'000).c_str());
        }
    }
    // The run-end report follows the end of the count by 110 ms.
    for (int i = 0; i < 100 && engine.m_bBusy; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!controller.Link().IsOpen()) return controller.Lost();
    std::printf("%s\n", stopping ? "run stopped" : "run over");
    return kExitOk;
}
