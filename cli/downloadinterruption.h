#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

// What Ctrl+C does while a download runs. A download stopped part-way leaves
// the controller with an incomplete program, so the first Ctrl+C only says
// so and how long the download still takes; a second one within 2 s asks the
// download to stop after the report it is sending.
class CDownloadInterruption {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds kConfirmWindow{2};

    // say: prints one line to the user. clock: the time (tests replace it).
    explicit CDownloadInterruption(std::function<void(const std::string&)> say,
                                   Clock clock = std::chrono::steady_clock::now);

    // Ctrl+C was pressed (called from any thread).
    void OnInterrupt();
    // A report was sent (the download's progress); false once a stop was asked.
    bool OnProgress(int reportsSent);
    bool StopAsked() const;

private:
    std::function<void(const std::string&)> m_say;
    Clock m_clock;
    mutable std::mutex m_mutex;  // the progress comes from the task, interrupts from a watcher
    int m_reportsSent = 0;
    std::optional<std::chrono::steady_clock::time_point> m_warnedAt;
    bool m_stopAsked = false;
};
