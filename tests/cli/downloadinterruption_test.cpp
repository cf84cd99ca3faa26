// Ctrl+C during a download, through the tool's seam: what is said, and when
// the download is asked to stop.

#include "downloadinterruption.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <mutex>

#include "cliuiservices.h"
#include "device/reports.h"
#include "interrupt.h"

namespace {

using namespace std::chrono_literals;

// Time stands still unless a test adds to now, so the two-second window is tested without
// sleeping.
class DownloadInterruptionTest : public ::testing::Test {
protected:
    std::vector<std::string> said;
    std::chrono::steady_clock::time_point now{};
    // Declared last because its callbacks reach said and now through this: both exist before it is
    // built and outlive it.
    CDownloadInterruption interruption{[this](const std::string& line) { said.push_back(line); },
                                       [this] { return now; }};
};

}  // namespace

TEST_F(DownloadInterruptionTest, OnlyASecondCtrlCWithinTwoSecondsStops) {
    EXPECT_TRUE(interruption.OnProgress(100));
    interruption.OnInterrupt();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("cannot be interrupted safely: about 16 s remain"), std::string::npos) << said[0];
    EXPECT_TRUE(interruption.OnProgress(101));  // the first one only warns

    now += 2'500ms;  // too late to count as the second
    interruption.OnInterrupt();
    EXPECT_TRUE(interruption.OnProgress(102));
    ASSERT_EQ(said.size(), 2u);
    EXPECT_NE(said[1].find("cannot be interrupted safely"), std::string::npos) << said[1];

    // The window counts from the latest press, not the first: this one comes 4.4 s after the first
    // but 1.9 s after the one at 2.5 s, so it stops the download.
    now += 1'900ms;
    interruption.OnInterrupt();
    ASSERT_EQ(said.size(), 3u);
    EXPECT_NE(said[2].find("stopping"), std::string::npos) << said[2];
    EXPECT_FALSE(interruption.OnProgress(103));
}

TEST_F(DownloadInterruptionTest, PastTheEndReportNothingIsStopped) {
    // Once this report is in, even two presses at the same clock time leave the stop unset; the
    // second line gives the time left for storing instead.
    interruption.OnProgress(kDownloadReports);
    interruption.OnInterrupt();
    interruption.OnInterrupt();
    EXPECT_FALSE(interruption.StopAsked());
    ASSERT_EQ(said.size(), 2u);
    EXPECT_NE(said[1].find("storing the downloaded experiment: about 12 s remain"), std::string::npos) << said[1];
}

// The tool's progress runner hands real SIGINTs to the interruption while
// the task runs, and the task sees the stop in its progress answer.
TEST(CliUiServicesTest, CtrlCReachesTheDownloadThroughItsProgress) {
    // A line may be said on another thread than the task that waits for it, so said is changed and
    // counted under this lock.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> said;
    CDownloadInterruption interruption([&](const std::string& line) {
        std::lock_guard lock(mutex);
        said.push_back(line);
        changed.notify_all();
    });
    const auto previous = std::signal(SIGINT, SIG_DFL);
    CatchInterrupts();
    CliUiServices ui;
    ui.SetInterruption(&interruption);

    // The count is also checked before sleeping, so a line said before the wait isn't missed.
    // After 5 s without it the result is false, and the test fails instead of hanging.
    auto lineSaid = [&](std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return said.size() >= count; });
    };
    std::vector<bool> answers;
    ui.RunWithProgress("Download", kDownloadReports, [&](const ProgressReport& report) {
        answers.push_back(report(1, ""));
        std::raise(SIGINT);
        // A failed ASSERT leaves only this lambda, so the earlier SIGINT handler is still put back
        // below.
        ASSERT_TRUE(lineSaid(1));
        answers.push_back(report(2, ""));
        std::raise(SIGINT);
        ASSERT_TRUE(lineSaid(2));
        answers.push_back(report(3, ""));
    });
    std::signal(SIGINT, previous);

    EXPECT_EQ(answers, (std::vector<bool>{true, true, false}));
    ASSERT_EQ(said.size(), 2u);
    EXPECT_NE(said[1].find("stopping the download"), std::string::npos) << said[1];
}
