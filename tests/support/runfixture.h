#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "device/hidtransport.h"
#include "emulator/emulatorbackend.h"
#include "emulator/emulatorlog.h"
#include "emulator/vantoremulator.h"
#include "emulatorlogreader.h"
#include "platform/recordingdc.h"
#include "run/runstate.h"
#include "run/runtarget.h"
#include "tempdir.h"

// A run target that draws into a recording context and queues the workers'
// finished messages for the test's thread, as the view's message queue does.
class QueuedRunTarget : public CRunTarget {
public:
    CDC* RunDC() override { return &dc; }
    CRect CurrentTimeRect() const override { return {400, 10, 500, 30}; }
    void PostWorkerFinished(int worker) override {
        {
            std::lock_guard lock(m_mutex);
            m_finished.push_back(worker);
        }
        m_cv.notify_all();
    }
    // The next finished worker, or -1 when none came within the timeout.
    int NextFinished(int timeoutMs) {
        std::unique_lock lock(m_mutex);
        if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_finished.empty(); })) {
            return -1;
        }
        const int worker = m_finished.front();
        m_finished.pop_front();
        return worker;
    }

    CRecordingDC dc;  // read only with g_csGdiLock held while workers run

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<int> m_finished;
};

// The process-wide run state cleared before and after each test, and an
// emulated controller connected through its log.
class RunFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ClearRunState();
        ASSERT_TRUE(log.Open(temp / "emu.log"));
        HidUseBackend(&backend);
        ASSERT_TRUE(HidOpenDevice(&g_hDevice, true));
        g_bConnected = true;
    }
    void TearDown() override {
        g_hDevice.Close();
        HidUseBackend(nullptr);
        ClearRunState();
    }

    static void ClearRunState() {
        {
            std::lock_guard lock(g_csTick);
            g_TickCount = 0;
            g_TickLimit = 0;
        }
        g_SynCount = 0;
        g_bRunning = false;
        g_bFinished = false;
        g_bStopped = false;
        g_bBusy = false;
        g_bConnected = false;
        g_OutputState = 0;
        g_StopEvent.ResetEvent();
        std::lock_guard lock(g_csTable);
        g_EventStates.clear();
        g_EventTimes.clear();
    }

    // The data of the output reports logged so far.
    std::vector<std::string> Sent() {
        log.Flush();
        std::vector<std::string> data;
        for (const auto& e : OutputReports(ReadEmulatorLog(temp / "emu.log"))) data.push_back(e.data);
        return data;
    }

    TempDir temp;
    CEmulatorLog log;
    CVantorEmulator emulator{EmulatorConfig{}, &log};
    CEmulatorBackend backend{emulator};
};
