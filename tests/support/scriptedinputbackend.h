#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "passthroughbackend.h"

// A backend passing the search, the opening and the writes through to
// another, whose devices' reads answer only what the test scripts: an input
// report, an interrupted read (a signal cut it short) or a failed one (the
// device is gone). Otherwise a read waits its timeout and finds nothing; while
// held, reads wait until released, whatever their timeout.
class ScriptedInputBackend : public PassThroughBackend {
public:
    using Report = std::vector<std::uint8_t>;

    explicit ScriptedInputBackend(CHidBackend& inner) : PassThroughBackend(inner) {}

    // The controller's report of its selector code and run request.
    void Push(int selector, bool runRequested = false) {
        Script({HidReadResult::Report, {0, std::uint8_t(selector), std::uint8_t(runRequested ? 1 : 0), 0}});
    }
    void InterruptNextRead() { Script({HidReadResult::Interrupted, {}}); }
    void FailNextRead() { Script({HidReadResult::Failed, {}}); }

    void Hold() {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void Release() {
        {
            std::lock_guard lock(m_mutex);
            m_held = false;
        }
        m_cv.notify_all();
    }
    // Waits until a read is waiting in the hold.
    bool WaitUntilHeld(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [this] { return m_readsHeld > 0; });
    }

    // Waits until every scripted answer was given and the program has come
    // back for another read since the last, so that what it read is queued.
    bool WaitTaken(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [this] { return m_script.empty() && m_reads > m_lastAnswered; });
    }
    // Reads answered as interrupted so far.
    int Interruptions() {
        std::lock_guard lock(m_mutex);
        return m_interruptions;
    }

protected:
    std::unique_ptr<CHidDevice> Wrap(std::unique_ptr<CHidDevice> device) override {
        return std::make_unique<Device>(*this, std::move(device));
    }

private:
    struct Answer {
        HidReadResult result;
        Report report;
    };

    void Script(Answer answer) {
        {
            std::lock_guard lock(m_mutex);
            m_script.push_back(std::move(answer));
        }
        m_cv.notify_all();
    }

    class Device : public PassThroughDevice {
    public:
        Device(ScriptedInputBackend& backend, std::unique_ptr<CHidDevice> inner)
            : PassThroughDevice(std::move(inner)), m_backend(backend) {}
        HidReadResult Read(std::uint8_t* report, std::size_t length, int timeoutMs) override {
            return m_backend.Respond(report, length, timeoutMs);
        }

    private:
        ScriptedInputBackend& m_backend;
    };

    HidReadResult Respond(std::uint8_t* report, std::size_t length, int timeoutMs) {
        std::unique_lock lock(m_mutex);
        ++m_reads;
        m_cv.notify_all();
        if (m_held) {
            ++m_readsHeld;
            m_cv.notify_all();
            m_cv.wait(lock, [this] { return !m_held; });
            --m_readsHeld;
        }
        if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_script.empty(); })) {
            return HidReadResult::NoReport;
        }
        const Answer answer = std::move(m_script.front());
        m_script.pop_front();
        m_lastAnswered = m_reads;
        if (answer.result == HidReadResult::Interrupted) ++m_interruptions;
        for (std::size_t i = 0; i < length; ++i) report[i] = i < answer.report.size() ? answer.report[i] : 0;
        return answer.result;
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Answer> m_script;
    bool m_held = false;
    int m_readsHeld = 0;
    int m_reads = 0;         // reads begun
    int m_lastAnswered = 0;  // the read that took the last scripted answer
    int m_interruptions = 0;
};
