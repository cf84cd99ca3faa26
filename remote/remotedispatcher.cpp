#include "remote/remotedispatcher.h"

#include <algorithm>
#include <exception>
#include <string>

struct CRemoteDispatcher::Job {
    enum class State { Waiting, Begun, Done };
    std::function<nlohmann::json()> work;
    State state = State::Waiting;
    nlohmann::json reply;
    std::exception_ptr failure;
};

CRemoteDispatcher::CRemoteDispatcher(std::function<void()> wake) : m_wake(std::move(wake)) {}

// The control server, whose thread calls, ends first.
CRemoteDispatcher::~CRemoteDispatcher() = default;

nlohmann::json CRemoteDispatcher::Call(std::function<nlohmann::json()> job,
                                       std::chrono::milliseconds deadline) {
    auto waiting = std::make_shared<Job>();
    waiting->work = std::move(job);
    {
        const std::lock_guard lock(m_mutex);
        m_pending.push_back(waiting);
    }
    m_pendingChanged.notify_all();
    if (m_wake) m_wake();

    std::unique_lock lock(m_mutex);
    const bool taken = m_jobChanged.wait_for(lock, deadline,
                                             [&] { return waiting->state != Job::State::Waiting; });
    if (!taken) {
        // Never done late: taken out before the owner comes to it.
        m_pending.erase(std::find(m_pending.begin(), m_pending.end(), waiting));
        return {{"ok", false},
                {"error", "busy: the program did not take the command within " +
                              std::to_string(deadline.count()) + " ms"}};
    }
    // Begun in time: its end is waited for, however long it takes.
    m_jobChanged.wait(lock, [&] { return waiting->state == Job::State::Done; });
    if (waiting->failure) std::rethrow_exception(waiting->failure);
    return std::move(waiting->reply);
}

void CRemoteDispatcher::RunPending() {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            const std::lock_guard lock(m_mutex);
            if (m_pending.empty()) return;
            job = std::move(m_pending.front());
            m_pending.pop_front();
            job->state = Job::State::Begun;
        }
        m_jobChanged.notify_all();
        nlohmann::json reply;
        std::exception_ptr failure;
        try {
            reply = job->work();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            const std::lock_guard lock(m_mutex);
            job->reply = std::move(reply);
            job->failure = failure;
            job->state = Job::State::Done;
        }
        m_jobChanged.notify_all();
    }
}

bool CRemoteDispatcher::WaitPending(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_pendingChanged.wait_for(lock, timeout, [&] { return !m_pending.empty(); });
}
