#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "device/reports.h"
#include "platform/uiservices.h"

class QLabel;
class QProgressBar;

// The modal dialog behind a long task (the download): the task runs on its
// own thread while the UI thread's event loop goes on, and the dialog shows
// its newest report. The user cannot close it: a download must not be cut
// short.
class CProgressDialog : public QDialog {
    Q_OBJECT

public:
    // The report that starts the controller's storing wait; from then on the
    // dialog counts that wait down in whole seconds.
    static constexpr const char* kFinalWaitText = kDownloadStoringText;

    CProgressDialog(const QString& caption, int total, QWidget* parent = nullptr);

    // Runs task on a new thread behind the modal dialog and returns once the
    // task has finished and its thread is joined. Call on the UI thread.
    void Run(const std::function<void(const ProgressReport&)>& task);

    // Closing and Escape are refused while the task runs.
    void reject() override;

    // The program was asked to close: the dialog says that it closes once
    // the task is over.
    void SayProgramClosesAfter();
    static constexpr const char* kClosesAfterText = "Vantor-4 closes when the download is over.";
    // The note under the bar; empty while none is shown.
    QString Note() const;

    // The bar and its text follow the task at most this often: the download
    // reports every 8 ms, faster than anyone reads, and each showing lays out
    // and repaints the dialog.
    static constexpr std::chrono::milliseconds kShowInterval{50};

private:
    struct Report {
        int done = 0;
        std::string text;
        std::chrono::steady_clock::time_point at;
    };

    // On the task's thread: keeps the report and, unless one is on its way,
    // sends the dialog a notice to show the newest.
    void TakeReport(int done, const std::string& text);
    // The notice: shows the newest report now, or once kShowInterval has
    // passed since the last showing.
    void ShowSoon();
    void ShowLatest();
    void ShowProgress(const Report& report);
    // The storing wait's whole seconds left, rounded up; the timer comes
    // back when that number drops.
    void ShowCountdown();

    int m_total;
    QLabel* m_text;
    QProgressBar* m_bar;
    QLabel* m_note;
    QTimer m_countdown;
    QTimer m_showTimer;
    std::chrono::steady_clock::time_point m_waitEnd;
    std::chrono::steady_clock::time_point m_lastShown;
    bool m_taskFinished = false;
    std::mutex m_reportLock;  // a leaf
    Report m_latest;          // under m_reportLock
    std::atomic<bool> m_noticeSent{false};
};
