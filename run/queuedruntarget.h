#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "run/runtarget.h"

// A run target that queues the worker's finished message for one thread to
// take, as a window's message queue does; for runs without a window, which
// draw nothing.
class CQueuedRunTarget : public CRunTarget {
public:
    void PostWorkerFinished() override {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_cv.notify_all();
    }
    void PostProgress() override {}

    // Whether the worker's end came within the timeout (taken once).
    bool NextFinished(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        if (!m_cv.wait_for(lock, timeout, [this] { return m_finished; })) return false;
        m_finished = false;
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_finished = false;
};
