/*
 * Queues commands from other threads and runs them on the thread that calls RunPending. m_mutex
 * guards the queue: a job is taken out under it, then run and answered with the lock released, so
 * a job has one taker and its work may post again. Deadlines are checked by DropLate, which can
 * answer while the owner is busy, and by RunPending just before a job begins.
 */
#include "remote/remotedispatcher.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "remote/remotecommand.h"

CRemoteDispatcher::CRemoteDispatcher(std::function<void()> wake) : m_wake(std::move(wake)) {}

CRemoteDispatcher::~CRemoteDispatcher() = default;

nlohmann::json CRemoteDispatcher::BusyReply(std::chrono::milliseconds allowed) {
    return RefusedReply("busy: the program did not begin the command within " + std::to_string(allowed.count()) +
                        " ms of its receipt; it was not carried out");
}

void CRemoteDispatcher::Post(std::function<nlohmann::json()> work, Clock::time_point received,
                             std::chrono::milliseconds allowed, Answer answer) {
    {
        const std::lock_guard lock(m_mutex);
        // The deadline counts from receipt, so time lost before posting is used up too.
        m_pending.push_back({std::move(work), received + allowed, allowed, std::move(answer)});
    }
    m_pendingChanged.notify_all();
    if (m_wake) m_wake();
}

std::optional<CRemoteDispatcher::Clock::time_point> CRemoteDispatcher::DropLate(
    Clock::time_point now) {
    std::vector<Job> late;
    std::optional<Clock::time_point> next;
    {
        const std::lock_guard lock(m_mutex);
        for (auto job = m_pending.begin(); job != m_pending.end();) {
            if (job->deadline <= now) {
                late.push_back(std::move(*job));
                job = m_pending.erase(job);
                continue;
            }
            // Allowances differ, so the queue is not sorted by deadline and is scanned whole: at
            // 100, jobs due at 90, 150 and 120 give one busy answer and the result 120.
            next = next ? std::min(*next, job->deadline) : job->deadline;
            ++job;
        }
    }
    // Answered outside the lock: an answer may post again.
    for (Job& job : late) job.answer(BusyReply(job.allowed));
    return next;
}

void CRemoteDispatcher::DropAll() {
    // Declared before the lock and so destroyed after it: what the jobs captured is released with
    // the mutex free.
    std::deque<Job> dropped;
    const std::lock_guard lock(m_mutex);
    dropped.swap(m_pending);
}

void CRemoteDispatcher::RunPending() {
    for (;;) {
        Job job;
        {
            const std::lock_guard lock(m_mutex);
            if (m_pending.empty()) return;
            job = std::move(m_pending.front());
            m_pending.pop_front();
        }
        // Begun now or never: a command whose time ran out while the owner
        // was busy is not carried out late.
        if (Clock::now() >= job.deadline) {
            job.answer(BusyReply(job.allowed));
            continue;
        }
        nlohmann::json reply;
        try {
            reply = job.work();
        } catch (const std::exception& failure) {
            reply = RefusedReply(failure.what());
        } catch (...) {
            reply = RefusedReply("the command failed");
        }
        job.answer(std::move(reply));
    }
}

bool CRemoteDispatcher::WaitPending(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // The condition also covers a job posted before the wait and a spurious wakeup.
    return m_pendingChanged.wait_for(lock, timeout, [&] { return !m_pending.empty(); });
}
