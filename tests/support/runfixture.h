#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <tuple>
#include <vector>

#include "device/controllerlink.h"
#include "emulator/emulatorbackend.h"
#include "emulator/emulatorlog.h"
#include "emulator/emulatorlogreader.h"
#include "emulator/vantoremulator.h"
#include "fakeserializer.h"
#include "model/experimentdocument.h"
#include "platform/recordingdc.h"
#include "run/experimentrun.h"
#include "run/queuedruntarget.h"
#include "run/runengine.h"
#include "scripteduiservices.h"
#include "tempdir.h"
#include "watchedbackend.h"

// A run target whose finished message is queued for the test's thread.
class QueuedRunTarget : public CQueuedRunTarget {
public:
    bool NextFinished(int timeoutMs) { return CQueuedRunTarget::NextFinished(std::chrono::milliseconds(timeoutMs)); }
};

// An emulated controller logging what it receives, the link to it opened
// (its writes counted, for waiting on), and a run engine of the test's own
// whose clock the test steps by hand.
class RunFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(log.Open(temp / "emu.log"));
        ASSERT_TRUE(link.HidOpenDevice(true));
    }

    // The data of the output reports logged once n reports were written in all.
    std::vector<std::string> SentWhen(int n) {
        EXPECT_TRUE(watched.WaitForWrites(n)) << "waiting for " << n << " reports";
        return Sent();
    }

    // Runs queue, which queues n reports for the link's I/O thread, and
    // waits until they were written.
    void Written(int n, const std::function<void()>& queue) {
        const int before = watched.Writes();
        queue();
        EXPECT_TRUE(watched.WaitForWrites(before + n)) << "waiting for " << n << " queued reports";
    }

    // Waits until the run's worker has asked for a stop (a report failed).
    bool StopAsked() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!engine.StopRequested()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The data of the output reports logged so far.
    std::vector<std::string> Sent() {
        log.Flush();
        return ReportData(temp / "emu.log");
    }

    TempDir temp;
    CEmulatorLog log;
    CVantorEmulator emulator{EmulatorConfig{}, &log};
    CEmulatorBackend backend{emulator};
    WatchedBackend watched{backend};
    CControllerLink link{&watched};
    CRunEngine engine{link};
};

// A new experiment document over the fixture's engine, its runs reporting to
// a queued target. A run still going at the end is stopped and waited for.
class DocumentRunFixture : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        ASSERT_TRUE(doc.OnNewDocument());
        Written(2, [this] { run.ResetRunState(); });  // as the program does with a new experiment: Manual
        run.SetRunTarget(&target);
    }
    void TearDown() override {
        if (!run.IsIdle() || run.HasWorker()) {
            engine.StartClock();  // lets a stopped run end
            run.AbortRun();
            engine.StopClock();
        }
    }

    // Selects On-line and runs an experiment whose first event is at 0;
    // returns, once the state before the run and that event have gone out,
    // the reports written before the run.
    int StartOnlineRun() {
        Written(2, [this] { run.OnModeOnline(); });
        const int before = watched.Writes();
        run.OnRun();
        SentWhen(before + 4);
        return before;
    }

    // An experiment of ms with intervals (channel, start, stop).
    void Experiment(int ms, std::vector<std::tuple<int, int, int>> intervals) {
        doc.SetExperimentTime(ms);
        doc.RemoveAllIntervals();
        for (auto [c, a, b] : intervals) doc.AddInterval(*MakeUnit(c, a, b));
    }

    // Fires the clock n times, as the tick thread would.
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) engine.TickTimerProc();
    }

    // Takes the worker's finished message and clears the run, then waits
    // for its end to have gone out.
    bool FinishRun(int timeoutMs) {
        if (run.HasWorker()) {
            if (!target.NextFinished(timeoutMs)) return false;
            run.OnWorkerFinished();
        }
        return engine.WaitIdle(std::chrono::milliseconds(timeoutMs));
    }


    ScriptedUiServices ui;
    FakeSerializer files;
    QueuedRunTarget target;  // outlives the run's worker, which posts to it
    CExperimentDocument doc{ui, files};
    // What the run takes the connection's state to be, unless a test with a
    // real connection asks it (Connected).
    std::atomic<bool> connected{true};
    virtual bool Connected() const { return connected; }
    CExperimentRun run{doc, engine, [this] { return Connected(); }};
};
