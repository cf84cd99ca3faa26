#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// An event a thread can wait for: manual reset (stays set until reset) or
// auto reset (one successful wait consumes it).
class CEvent {
public:
    enum class Reset { Manual, Auto };

    explicit CEvent(Reset reset, bool initiallySet = false)
        : m_auto(reset == Reset::Auto), m_set(initiallySet) {}

    void Set() {
        {
            std::lock_guard lock(m_mutex);
            m_set = true;
        }
        m_cv.notify_all();
    }
    void ResetEvent() {
        std::lock_guard lock(m_mutex);
        m_set = false;
    }
    // Waits up to timeout; true when the event was set (and, for an auto-reset
    // event, consumes it). A zero timeout only tests it.
    bool Wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        if (!m_cv.wait_for(lock, timeout, [this] { return m_set; })) return false;
        if (m_auto) m_set = false;
        return true;
    }
    bool IsSet() const {
        std::lock_guard lock(m_mutex);
        return m_set;
    }

private:
    const bool m_auto;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set;
};
