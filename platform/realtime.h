#pragma once

// Asks for real-time (first-in, first-out) scheduling of the calling thread
// at the lowest real-time priority, for threads whose work is due on the
// tick. Best effort: where the system does not allow it the thread runs on
// as it was.
void RequestRealTimeScheduling();

// For its lifetime, a real-time thread runs at normal priority: work done on
// the way (telling others) that must not take the CPU from the threads whose
// work is due on the tick. A thread that is not real-time is left as it is.
class CNormalPriorityScope {
public:
    CNormalPriorityScope();
    ~CNormalPriorityScope();
    CNormalPriorityScope(const CNormalPriorityScope&) = delete;
    CNormalPriorityScope& operator=(const CNormalPriorityScope&) = delete;

private:
    int m_policy = 0;
    int m_priority = 0;
    bool m_lowered = false;
};
