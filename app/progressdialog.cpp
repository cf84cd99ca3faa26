/*
 * Runs a task on a worker thread while a modal dialog shows how far it has come. Reports arrive on
 * the worker, which keeps just the newest under a lock and posts a queued notice; the widgets and
 * timers are touched on the UI thread alone. Showings are spaced out, so reports in between are
 * overwritten unseen. The storing wait's report switches the text to a countdown that its own
 * timer drives.
 */
#include "progressdialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <thread>

#include "device/reports.h"

CProgressDialog::CProgressDialog(const QString& caption, int total, QWidget* parent)
    // A title bar without a close button.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_total(total),
      m_text(new QLabel(QString("0/%1").arg(total))),
      m_bar(new QProgressBar),
      m_note(new QLabel) {
    setWindowTitle(caption);
    m_bar->setRange(0, total);
    m_bar->setValue(0);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
    m_note->hide();
    layout->addWidget(m_note);
    setMinimumWidth(360);

    m_countdown.setSingleShot(true);
    m_countdown.setTimerType(Qt::PreciseTimer);  // the seconds change on time
    connect(&m_countdown, &QTimer::timeout, this, &CProgressDialog::ShowCountdown);
    m_showTimer.setSingleShot(true);
    connect(&m_showTimer, &QTimer::timeout, this, &CProgressDialog::ShowLatest);
}

void CProgressDialog::Run(const std::function<void(const ProgressReport&)>& task) {
    std::thread worker([this, &task] {
        // The dialog outlives every queued call: Run joins this thread before
        // it returns, and calls still queued when the dialog goes are dropped.
        task([this](int done, const std::string& text) {
            TakeReport(done, text);
            return true;
        });
        // Queued, so that a task that ends at once still finds exec() running: the call waits for
        // the event loop, and accept() then ends it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_taskFinished = true;
                m_countdown.stop();
                m_showTimer.stop();
                accept();
            },
            Qt::QueuedConnection);
    });
    exec();
    // The dialog can close before the worker has quite returned, and destroying a thread not yet
    // joined would end the program.
    worker.join();
}

void CProgressDialog::reject() {
    if (m_taskFinished) QDialog::reject();
}

void CProgressDialog::SayProgramClosesAfter() {
    m_note->setText(QString::fromUtf8(kClosesAfterText));
    m_note->show();
}

// isHidden() asks about the note itself; isVisible() would also be false while the dialog is not
// on screen.
QString CProgressDialog::Note() const { return m_note->isHidden() ? QString() : m_note->text(); }

void CProgressDialog::TakeReport(int done, const std::string& text) {
    {
        std::lock_guard lock(m_reportLock);
        m_latest = {done, text, std::chrono::steady_clock::now()};
    }
    // The flag stays set until ShowLatest clears it, also while m_showTimer waits, so a burst of
    // reports queues one notice.
    if (!m_noticeSent.exchange(true)) {
        QMetaObject::invokeMethod(this, [this] { ShowSoon(); }, Qt::QueuedConnection);
    }
}

void CProgressDialog::ShowSoon() {
    using namespace std::chrono;
    const auto since = steady_clock::now() - m_lastShown;
    if (since >= kShowInterval) {
        ShowLatest();
    } else {
        // With 20 ms gone of the 50, the timer waits the other 30.
        m_showTimer.start(ceil<milliseconds>(kShowInterval - since));
    }
}

void CProgressDialog::ShowLatest() {
    // Cleared before the report is read: one that comes meanwhile sends a
    // notice of its own.
    m_noticeSent = false;
    Report report;
    {
        std::lock_guard lock(m_reportLock);
        report = m_latest;
    }
    m_lastShown = std::chrono::steady_clock::now();
    ShowProgress(report);
}

void CProgressDialog::ShowProgress(const Report& report) {
    m_bar->setValue(report.done);
    const QString text = QString::fromStdString(report.text);
    if (text == kFinalWaitText) {
        // Counted from the report, however late it is shown.
        m_waitEnd = report.at + DownloadTimeLeft(report.done);
        ShowCountdown();
    } else {
        m_text->setText(QString("%1/%2 %3").arg(report.done).arg(m_total).arg(text));
    }
}

void CProgressDialog::ShowCountdown() {
    using namespace std::chrono;
    const auto left = std::max(milliseconds(0), duration_cast<milliseconds>(m_waitEnd - steady_clock::now()));
    const auto seconds = (left.count() + 999) / 1'000;  // rounded up: never promise too little
    m_text->setText(QString("%1: %2 s").arg(kFinalWaitText).arg(seconds));
    // With 2,300 ms left it shows 3 and wakes in 300 ms to show 2; at 0 the timer is not started
    // again.
    if (seconds > 0) m_countdown.start(left - milliseconds((seconds - 1) * 1'000));
}
