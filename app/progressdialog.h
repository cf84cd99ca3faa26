#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

#include "device/reports.h"
#include "platform/uiservices.h"

class QLabel;
class QProgressBar;

// The modal dialog behind a long task (the download): the task runs on its
// own thread while the UI thread's event loop goes on, and its reports reach
// the dialog as queued calls. The user cannot close it: a download must not
// be cut short.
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

private:
    void ShowProgress(int done, const QString& text);
    void ShowCountdown();

    int m_total;
    QLabel* m_text;
    QProgressBar* m_bar;
    QLabel* m_note;
    QTimer m_countdown;
    std::chrono::steady_clock::time_point m_waitEnd;
    bool m_taskFinished = false;
};
