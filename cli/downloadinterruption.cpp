#include "downloadinterruption.h"

#include <algorithm>

#include "device/reports.h"

namespace {

// The download's pacing: the pause after the n-th report (from 1), until the
// next report or, after the end report, until the controller has stored the
// program.
std::chrono::milliseconds PauseAfter(int n) {
    using std::chrono::milliseconds;
    if (n == 1) return milliseconds(10);                    // begin
    if (n >= 2 && n <= 5) return milliseconds(8);           // the first four counts
    if (n == 6) return milliseconds(100);                   // the last count
    if (n == 7) return milliseconds(100 + 8);               // data, then before the first byte
    if (n >= 8 && n < kDownloadReports - 1) return milliseconds(8);  // before the next byte
    if (n == kDownloadReports - 1) return milliseconds(100);         // before the end report
    if (n == kDownloadReports) return milliseconds(12'000);          // the controller stores it
    return milliseconds(0);
}

}  // namespace

CDownloadInterruption::CDownloadInterruption(std::function<void(const std::string&)> say, Clock clock)
    : m_say(std::move(say)), m_clock(std::move(clock)) {}

std::chrono::milliseconds CDownloadInterruption::TimeLeft(int reportsSent) {
    std::chrono::milliseconds left{0};
    for (int n = std::max(reportsSent, 1); n <= kDownloadReports; ++n) left += PauseAfter(n);
    return left;
}

void CDownloadInterruption::OnInterrupt() {
    std::string line;
    {
        std::lock_guard lock(m_mutex);
        const auto now = m_clock();
        const long long seconds =
            (TimeLeft(m_reportsSent).count() + 999) / 1'000;  // rounded up: never promise too little
        if (m_reportsSent >= kDownloadReports) {
            // Past the end report the program is whole and nothing is left to stop.
            line = "the controller is storing the downloaded experiment: about " + std::to_string(seconds) +
                   " s remain";
        } else if (m_warnedAt && now - *m_warnedAt <= kConfirmWindow) {
            m_stopAsked = true;
            line = "stopping the download after the current report";
        } else {
            m_warnedAt = now;
            line = "the download cannot be interrupted safely: about " + std::to_string(seconds) +
                   " s remain; press Ctrl+C again within 2 s to stop it anyway (the controller's "
                   "program will then be incomplete)";
        }
    }
    m_say(line);
}

bool CDownloadInterruption::OnProgress(int reportsSent) {
    std::lock_guard lock(m_mutex);
    m_reportsSent = reportsSent;
    return !m_stopAsked;
}

bool CDownloadInterruption::StopAsked() const {
    std::lock_guard lock(m_mutex);
    return m_stopAsked;
}
