#pragma once

#include <gtest/gtest.h>

#include <mutex>

#include "device/hidtransport.h"
#include "emulator/emulatorbackend.h"
#include "emulator/emulatorlog.h"
#include "emulator/vantoremulator.h"
#include "emulator/emulatorlogreader.h"
#include "platform/recordingdc.h"
#include "run/runstate.h"
#include "run/queuedruntarget.h"
#include "tempdir.h"

// A run target drawing into a recording context, its finished messages
// queued for the test's thread.
class QueuedRunTarget : public CQueuedRunTarget {
public:
    QueuedRunTarget() : CQueuedRunTarget(dc, {400, 10, 500, 30}) {}
    int NextFinished(int timeoutMs) { return CQueuedRunTarget::NextFinished(std::chrono::milliseconds(timeoutMs)); }

    CRecordingDC dc;  // read only with g_csGdiLock held while workers run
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
