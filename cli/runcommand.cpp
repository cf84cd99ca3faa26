// run: an experiment run on-line from the command line, with the same tick
// thread and workers as the program, drawing into nothing.

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "cliuiservices.h"
#include "commands.h"
#include "controller.h"
#include "device/hidtransport.h"
#include "interrupt.h"
#include "model/experimentfile.h"
#include "model/tavirdoc.h"
#include "model/timetext.h"
#include "platform/nulldc.h"
#include "run/runstate.h"
#include "run/runtarget.h"
#include "run/ticktimer.h"

namespace {

// The run's target: nothing to draw on, and the workers' finished messages
// queued for the command's loop.
class HeadlessTarget : public CRunTarget {
public:
    CDC* RunDC() override { return &m_dc; }
    CRect CurrentTimeRect() const override { return {}; }
    void PostWorkerFinished(int worker) override {
        {
            std::lock_guard lock(m_mutex);
            m_finished.push_back(worker);
        }
        m_cv.notify_one();
    }
    // The next finished worker, or -1 after the timeout.
    int Next(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        if (!m_cv.wait_for(lock, timeout, [this] { return !m_finished.empty(); })) return -1;
        const int worker = m_finished.front();
        m_finished.pop_front();
        return worker;
    }

private:
    CNullDC m_dc;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<int> m_finished;
};

}  // namespace

int RunRun(const std::vector<std::string>& args) {
    DeviceArgs a;
    int code = kExitOk;
    if (!CommandArgs(args, 1, "run FILE [--device DEV]", a, code)) return code;

    Controller controller;
    if (!controller.Connect(a.device, code)) return code;
    CliUiServices ui;
    CExperimentFile file;
    CTAVIRDoc doc(ui, file);
    if (!doc.OnOpenDocument(a.rest[0])) return Fail(kExitBadInput, ui.LastMessage());
    if (doc.m_nExpTime <= 0 || doc.m_units.empty()) {
        return Fail(kExitBadInput, a.rest[0] + " has nothing to run: it needs an experiment time and an interval");
    }

    HeadlessTarget target;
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
        const int worker = target.Next(std::chrono::milliseconds(100));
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
