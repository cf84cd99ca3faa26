/*
 * Stands in for the windows when the tool runs from a command line. Messages pile up in
 * m_messages, where the caller fetches the last one after a failure, and progress is printed on
 * stderr. While a task runs on the calling thread, a second thread waits for Ctrl+C and passes it
 * to the interruption, whose answer reaches the task through its progress reports.
 */
#include "cliuiservices.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "downloadinterruption.h"
#include "interrupt.h"

MessageAnswer CliUiServices::MessageBox(const std::string& text, const std::string&,
                                        MessageButtons buttons, MessageIcon) {
    m_messages.push_back(text);
    switch (buttons) {
        case MessageButtons::Ok:
            return MessageAnswer::Ok;
        case MessageButtons::YesNo:
            return MessageAnswer::No;
        default:
            return MessageAnswer::Cancel;
    }
}

std::string CliUiServices::LastMessage() const {
    if (m_messages.empty()) return {};
    std::string line = m_messages.back();
    std::replace(line.begin(), line.end(), '\n', ' ');
    return line;
}

void CliUiServices::RunWithProgress(const std::string& caption, int total,
                                    const std::function<void(const ProgressReport&)>& task) {
    // Interrupts are handed over while the task runs, at once, even during
    // its long pauses.
    std::atomic<bool> finished{false};
    std::thread watcher;
    if (m_interruption) {
        watcher = std::thread([this, &finished] {
            while (!finished) {
                // The 100 ms limit makes the loop look at finished again, so the thread ends soon
                // after the task.
                if (WaitForInterrupt(std::chrono::milliseconds(100))) m_interruption->OnInterrupt();
            }
        });
    }
    // One line rewritten in place on a terminal, a line now and then elsewhere.
    const bool terminal = ::isatty(2);
    task([&](int done, const std::string& text) {
        if (terminal && (done % 8 == 0 || done == total)) {
            std::fprintf(stderr, "\r%s: %d/%d %s", caption.c_str(), done, total, text.c_str());
        } else if (!terminal && (done % 100 == 0 || done == total)) {
            std::fprintf(stderr, "%s: %d/%d %s\n", caption.c_str(), done, total, text.c_str());
        }
        // False asks the task to stop; without an interruption the answer is always true.
        return !m_interruption || m_interruption->OnProgress(done);
    });
    // Must be set before join, or the watcher would loop on and join would never return.
    finished = true;
    if (watcher.joinable()) watcher.join();
    if (terminal) std::fputc('\n', stderr);
}
