#include "app/progressdialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/qtuiservices.h"
#include "device/reports.h"

namespace {

// A gate the task waits at until the test opens it from the UI thread; the
// wait gives up after a while, so a UI thread that stands still fails the
// test instead of hanging it.
class CGate {
public:
    void Open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_opened.notify_all();
    }
    bool Wait() {
        std::unique_lock lock(m_mutex);
        return m_opened.wait_for(lock, std::chrono::seconds(10), [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

// Set when the thread that made it ends: proof that the task's thread is gone.
struct CThreadExitMark {
    std::atomic<bool>* exited;
    ~CThreadExitMark() { *exited = true; }
};

// The seconds of a countdown text, -1 when the text is no countdown.
int CountdownSeconds(const QString& text) {
    static const QRegularExpression countdown(QString("^%1: (\\d+) s$").arg(CProgressDialog::kFinalWaitText));
    const QRegularExpressionMatch match = countdown.match(text);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// A task shaped like the download: every report of the sequence, then the
// final-wait report, each followed by a gate that only the UI thread opens,
// so the task can only finish if that thread's event loop runs meanwhile.
TEST(ProgressDialogTest, ShowsTheSequenceAndCountsDownWhileTheUiThreadRuns) {
    CGate allSent;
    CGate waitCounted;
    bool allSentInTime = false;
    bool waitCountedInTime = false;
    std::atomic<bool> taskThreadExited{false};
    std::thread::id taskThread;

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(5);

    // What the dialog showed, read on the UI thread while the task waits.
    bool sentShown = false;
    int firstCountdown = -1;
    int laterCountdown = -1;
    int ticksAtFirstCountdown = 0;
    bool stayedOpen = false;
    bool hasCloseButton = true;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<CProgressDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        const QString text = dialog->findChild<QLabel*>()->text();
        const int value = dialog->findChild<QProgressBar*>()->value();
        if (!sentShown) {
            if (text == "488/488 Sending the experiment" && value == kDownloadReports) {
                sentShown = true;
                allSent.Open();
            }
            return;
        }
        const int seconds = CountdownSeconds(text);
        if (seconds < 0) return;
        if (firstCountdown < 0) {
            firstCountdown = seconds;
            ticksAtFirstCountdown = ticks;
            hasCloseButton = dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint);
            dialog->close();
            QTest::keyClick(dialog, Qt::Key_Escape);
            stayedOpen = dialog->isVisible();
        } else if (seconds < firstCountdown) {
            laterCountdown = seconds;
            watcher.stop();
            waitCounted.Open();
        }
    });
    watcher.start(10);

    CQtUiServices ui;
    ui.RunWithProgress("Download", kDownloadReports, [&](const ProgressReport& report) {
        thread_local CThreadExitMark mark{&taskThreadExited};
        taskThread = std::this_thread::get_id();
        for (int sent = 1; sent <= kDownloadReports; ++sent) EXPECT_TRUE(report(sent, "Sending the experiment"));
        allSentInTime = allSent.Wait();
        EXPECT_TRUE(report(kDownloadReports, CProgressDialog::kFinalWaitText));
        waitCountedInTime = waitCounted.Wait();
    });

    EXPECT_TRUE(taskThreadExited) << "RunWithProgress returned before the task's thread ended";
    EXPECT_NE(taskThread, std::this_thread::get_id());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(allSentInTime) << "the dialog never showed 488/488 Sending the experiment";
    EXPECT_TRUE(waitCountedInTime) << "the countdown never went down a second";
    // The 12 s wait, shown in whole seconds rounded up, then one second less.
    EXPECT_EQ(firstCountdown, 12);
    EXPECT_EQ(laterCountdown, 11);
    EXPECT_TRUE(stayedOpen) << "closing or Escape ended the dialog while the task ran";
    EXPECT_FALSE(hasCloseButton);
    // About a second at 5 ms per tick, while the task waited on the UI thread.
    EXPECT_GT(ticks - ticksAtFirstCountdown, 20);
}

}  // namespace
