/*
 * Decides what Ctrl+C does to a download: the first press warns, a second one soon after asks for
 * a stop. OnInterrupt only records the wish; the download learns of it from OnProgress at its next
 * report. The mutex guards the state the two share, as they may run on different threads.
 */
#include "downloadinterruption.h"

#include <algorithm>

#include "device/reports.h"

CDownloadInterruption::CDownloadInterruption(std::function<void(const std::string&)> say, Clock clock)
    : m_say(std::move(say)), m_clock(std::move(clock)) {}

void CDownloadInterruption::OnInterrupt() {
    std::string line;
    {
        std::lock_guard lock(m_mutex);
        const auto now = m_clock();
        // 4200 ms left gives (4200 + 999) / 1000 = 5 s, while exactly 4000 gives 4.
        const long long seconds =
            (DownloadTimeLeft(m_reportsSent).count() + 999) / 1'000;  // rounded up: never promise too little
        if (m_reportsSent >= kDownloadReports) {
            // Past the end report the program is whole and nothing is left to stop.
            line = "the controller is storing the downloaded experiment: about " + std::to_string(seconds) +
                   " s remain";
        } else if (m_warnedAt && now - *m_warnedAt <= kConfirmWindow) {
            m_stopAsked = true;
            line = "stopping the download after the current report";
        } else {
            // A press after the window has passed counts as a first one again.
            m_warnedAt = now;
            line = "the download cannot be interrupted safely: about " + std::to_string(seconds) +
                   " s remain; press Ctrl+C again within 2 s to stop it anyway (the controller's "
                   "program will then be incomplete)";
        }
    }
    // Spoken after the lock is released, so slow output does not hold up OnProgress.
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
