#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "passthroughbackend.h"

// A backend passing everything through to another, that lets a test take
// the controller's input reports ahead of the program: the reports taken
// wait in a backlog that the program's next reads get first, as if they had
// queued up unread. It counts the program's reads.
class BacklogBackend : public PassThroughBackend {
public:
    using Report = std::vector<std::uint8_t>;

    explicit BacklogBackend(CHidBackend& inner) : PassThroughBackend(inner) {}

    // Takes reports from the opened controller into the backlog until one
    // satisfies last (that one taken too); false when none came within the
    // timeout or nothing is open.
    bool TakeUntil(const std::function<bool(const Report&)>& last,
                   std::chrono::milliseconds timeout = std::chrono::seconds(2)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            CHidDevice* device = OpenedDevice();
            if (!device || left.count() <= 0) return false;
            Report report(kReportBytes, 0);
            if (device->Read(report.data(), report.size(), int(left.count())) !=
                HidReadResult::Report) {
                return false;
            }
            std::lock_guard lock(m_mutex);
            m_backlog.push_back(report);
            if (last(report)) return true;
        }
    }
    // Takes n reports into the backlog.
    bool Take(int n) {
        int taken = 0;
        return TakeUntil([&](const Report&) { return ++taken == n; }, std::chrono::seconds(2 + n / 50));
    }

    std::size_t Backlog() {
        std::lock_guard lock(m_mutex);
        return m_backlog.size();
    }
    // The reads the program made (those answered from the backlog too).
    int Reads() {
        std::lock_guard lock(m_mutex);
        return m_reads;
    }

protected:
    std::unique_ptr<CHidDevice> Wrap(std::unique_ptr<CHidDevice> device) override {
        return std::make_unique<Device>(*this, std::move(device));
    }

private:
    static constexpr std::size_t kReportBytes = 65;

    // The controller itself, past the backlog, while it is open.
    CHidDevice* OpenedDevice() {
        std::lock_guard lock(m_mutex);
        return m_device ? &m_device->Inner() : nullptr;
    }

    class Device : public PassThroughDevice {
    public:
        Device(BacklogBackend& backend, std::unique_ptr<CHidDevice> inner)
            : PassThroughDevice(std::move(inner)), m_backend(backend) {
            std::lock_guard lock(m_backend.m_mutex);
            m_backend.m_device = this;
            m_backend.m_backlog.clear();
        }
        ~Device() override {
            std::lock_guard lock(m_backend.m_mutex);
            if (m_backend.m_device == this) m_backend.m_device = nullptr;
        }
        HidReadResult Read(std::uint8_t* report, std::size_t length, int timeoutMs) override {
            {
                std::lock_guard lock(m_backend.m_mutex);
                ++m_backend.m_reads;
                if (!m_backend.m_backlog.empty()) {
                    const Report taken = std::move(m_backend.m_backlog.front());
                    m_backend.m_backlog.pop_front();
                    for (std::size_t i = 0; i < length; ++i) report[i] = i < taken.size() ? taken[i] : 0;
                    return HidReadResult::Report;
                }
            }
            return m_inner->Read(report, length, timeoutMs);
        }
        CHidDevice& Inner() { return *m_inner; }

    private:
        BacklogBackend& m_backend;
    };

    std::mutex m_mutex;          // the device, the backlog and the read count
    Device* m_device = nullptr;  // the one opened last, while it is open
    std::deque<Report> m_backlog;
    int m_reads = 0;
};

