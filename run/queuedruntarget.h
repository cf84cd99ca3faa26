#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "run/runtarget.h"

// A run target that queues the workers' finished messages for one thread to
// take, as a window's message queue does; for runs without a window.
class CQueuedRunTarget : public CRunTarget {
public:
    CQueuedRunTarget(CDC& dc, const CRect& timeRect) : m_dc(dc), m_timeRect(timeRect) {}

    CDC* RunDC() override { return &m_dc; }
    std::mutex& DrawLock() override { return m_drawLock; }
    CRect CurrentTimeRect() const override { return m_timeRect; }
    void PostWorkerFinished(int worker) override {
        {
            std::lock_guard lock(m_mutex);
            m_finished.push_back(worker);
        }
        m_cv.notify_all();
    }

    // The next finished worker, or -1 when none came within the timeout.
    int NextFinished(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        if (!m_cv.wait_for(lock, timeout, [this] { return !m_finished.empty(); })) return -1;
        const int worker = m_finished.front();
        m_finished.pop_front();
        return worker;
    }

private:
    CDC& m_dc;
    const CRect m_timeRect;
    std::mutex m_drawLock;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<int> m_finished;
};
