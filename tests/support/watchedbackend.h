#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "passthroughbackend.h"

// A backend passing everything through to another, counting the reports
// written so that a test can wait for the program's threads to have written
// them instead of sleeping.
class WatchedBackend : public PassThroughBackend {
public:
    explicit WatchedBackend(CHidBackend& inner) : PassThroughBackend(inner) {}

    // Waits until n writes were tried in all (failed ones count too); false
    // when the timeout passed first.
    bool WaitForWrites(int n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [&] { return m_writes >= n; });
    }
    int Writes() {
        std::lock_guard lock(m_mutex);
        return m_writes;
    }

protected:
    std::unique_ptr<CHidDevice> Wrap(std::unique_ptr<CHidDevice> device) override {
        return std::make_unique<Device>(*this, std::move(device));
    }

private:
    class Device : public PassThroughDevice {
    public:
        Device(WatchedBackend& backend, std::unique_ptr<CHidDevice> inner)
            : PassThroughDevice(std::move(inner)), m_backend(backend) {}
        bool Write(const std::uint8_t* report, std::size_t length) override {
            const bool written = m_inner->Write(report, length);
            {
                std::lock_guard lock(m_backend.m_mutex);
                ++m_backend.m_writes;
            }
            m_backend.m_cv.notify_all();
            return written;
        }

    private:
        WatchedBackend& m_backend;
    };

    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_writes = 0;
};
