#include "platform/realtime.h"

#include <pthread.h>
#include <sched.h>

void RequestRealTimeScheduling() {
    sched_param param{};
    param.sched_priority = 1;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

CNormalPriorityScope::CNormalPriorityScope() {
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &m_policy, &param) != 0) return;
    if (m_policy != SCHED_FIFO && m_policy != SCHED_RR) return;
    m_priority = param.sched_priority;
    sched_param normal{};
    m_lowered = pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal) == 0;
}

CNormalPriorityScope::~CNormalPriorityScope() {
    if (!m_lowered) return;
    sched_param param{};
    param.sched_priority = m_priority;
    pthread_setschedparam(pthread_self(), m_policy, &param);
}
