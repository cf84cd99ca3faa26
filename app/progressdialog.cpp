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

    m_countdown.setInterval(200);  // a fifth of the shown unit: the seconds change on time
    connect(&m_countdown, &QTimer::timeout, this, &CProgressDialog::ShowCountdown);
}

void CProgressDialog::Run(const std::function<void(const ProgressReport&)>& task) {
    std::thread worker([this, &task] {
        // The dialog outlives every queued call: Run joins this thread before
        // it returns, and calls still queued when the dialog goes are dropped.
        task([this](int done, const std::string& text) {
            QMetaObject::invokeMethod(
                this, [this, done, text = QString::fromStdString(text)] { ShowProgress(done, text); },
                Qt::QueuedConnection);
            return true;
        });
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_taskFinished = true;
                m_countdown.stop();
                accept();
            },
            Qt::QueuedConnection);
    });
    exec();
    worker.join();
}

void CProgressDialog::reject() {
    if (m_taskFinished) QDialog::reject();
}

void CProgressDialog::SayProgramClosesAfter() {
    m_note->setText(QString::fromUtf8(kClosesAfterText));
    m_note->show();
}

QString CProgressDialog::Note() const { return m_note->isHidden() ? QString() : m_note->text(); }

void CProgressDialog::ShowProgress(int done, const QString& text) {
    m_bar->setValue(done);
    if (text == kFinalWaitText) {
        m_waitEnd = std::chrono::steady_clock::now() + DownloadTimeLeft(done);
        m_countdown.start();
        ShowCountdown();
    } else {
        m_text->setText(QString("%1/%2 %3").arg(done).arg(m_total).arg(text));
    }
}

void CProgressDialog::ShowCountdown() {
    using namespace std::chrono;
    const auto left = std::max(milliseconds(0), duration_cast<milliseconds>(m_waitEnd - steady_clock::now()));
    const auto seconds = (left.count() + 999) / 1'000;  // rounded up: never promise too little
    m_text->setText(QString("%1: %2 s").arg(kFinalWaitText).arg(seconds));
}
