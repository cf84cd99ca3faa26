#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "device/hiddevice.h"

// A backend passing everything through to another, counting the reports
// written so that a test can wait for the program's threads to have written
// them instead of sleeping.
class WatchedBackend : public CHidBackend {
public:
    explicit WatchedBackend(CHidBackend& inner) : m_inner(inner) {}

    bool BeginEnumeration() override { return m_inner.BeginEnumeration(); }
    Interface GetInterface(int index, std::string& path) override { return m_inner.GetInterface(index, path); }
    HidOpened Open(const std::string& path) override {
        HidOpened opened = m_inner.Open(path);
        if (opened.device) opened.device = std::make_unique<Device>(*this, std::move(opened.device));
        return opened;
    }
    bool IsEmulated() const override { return m_inner.IsEmulated(); }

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

private:
    class Device : public CHidDevice {
    public:
        Device(WatchedBackend& backend, std::unique_ptr<CHidDevice> inner)
            : m_backend(backend), m_inner(std::move(inner)) {}
        bool GetAttributes(HidAttributes& attributes) override { return m_inner->GetAttributes(attributes); }
        bool GetCaps(HidCaps& caps) override { return m_inner->GetCaps(caps); }
        bool Write(const std::uint8_t* report, std::size_t length) override {
            const bool written = m_inner->Write(report, length);
            {
                std::lock_guard lock(m_backend.m_mutex);
                ++m_backend.m_writes;
            }
            m_backend.m_cv.notify_all();
            return written;
        }
        HidReadResult Read(std::uint8_t* report, std::size_t length, int timeoutMs) override {
            return m_inner->Read(report, length, timeoutMs);
        }

    private:
        WatchedBackend& m_backend;
        std::unique_ptr<CHidDevice> m_inner;
    };

    CHidBackend& m_inner;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_writes = 0;
};
