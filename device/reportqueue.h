#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "device/hiddevice.h"

// Input reports waiting for the host to read them. Like the kernel's hidraw
// buffer it holds a bounded number; a report arriving when it is full is
// dropped. Closing wakes every reader and makes later reads fail.
class CReportQueue {
public:
    static constexpr std::size_t kCapacity = 64;

    // false when the report was dropped (queue full or closed).
    bool Push(std::vector<std::uint8_t> report) {
        {
            std::lock_guard lock(m_mutex);
            if (m_closed || m_reports.size() >= kCapacity) return false;
            m_reports.push_back(std::move(report));
        }
        m_ready.notify_one();
        return true;
    }

    // Waits up to timeoutMs for a report and takes it.
    HidReadResult Pop(std::vector<std::uint8_t>& report, int timeoutMs) {
        std::unique_lock lock(m_mutex);
        m_ready.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return m_closed || !m_reports.empty(); });
        if (!m_reports.empty()) {
            report = std::move(m_reports.front());
            m_reports.pop_front();
            return HidReadResult::Report;
        }
        return m_closed ? HidReadResult::Failed : HidReadResult::NoReport;
    }

    // The same into a buffer of the device's report length: cut to it, or
    // filled up with zeros.
    HidReadResult Pop(std::uint8_t* out, std::size_t length, int timeoutMs) {
        std::vector<std::uint8_t> report;
        const HidReadResult result = Pop(report, timeoutMs);
        if (result == HidReadResult::Report) {
            for (std::size_t i = 0; i < length; ++i) out[i] = i < report.size() ? report[i] : 0;
        }
        return result;
    }

    void Close() {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_ready.notify_all();
    }

    bool IsClosed() const {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::vector<std::uint8_t>> m_reports;
    bool m_closed = false;
};
