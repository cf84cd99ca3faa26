/*
 * Moves the calling thread to SCHED_FIFO and ignores a refusal.
 */
#include "platform/realtime.h"

#include <pthread.h>
#include <sched.h>

void RequestRealTimeScheduling() {
    sched_param param{};
    param.sched_priority = 1;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}
