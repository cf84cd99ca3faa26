#pragma once

#include <mutex>

#include "platform/dc.h"
#include "platform/rect.h"

// Where a run draws and reports: the timeline view in the program, a
// headless stand-in in the command-line tool.
class CRunTarget {
public:
    // Worker ids, as posted with the finished message.
    static constexpr int kProgressWorker = 0;
    static constexpr int kTimeWorker = 1;
    static constexpr int kTransmissionWorker = 2;

    virtual ~CRunTarget() = default;

    // The context the workers draw into; valid until the last worker has ended.
    virtual CDC* RunDC() = 0;
    // Held by whoever draws into RunDC, on any thread. Taken after a
    // worker's step gate, never before it (see CRunEngine).
    virtual std::mutex& DrawLock() = 0;
    // Where the elapsed time is written.
    virtual CRect CurrentTimeRect() const = 0;
    // Called on a worker's thread as it ends: queue the news for the
    // user-interface thread, which then calls the document's OnWorkerFinished.
    // Never waits for that thread.
    virtual void PostWorkerFinished(int worker) = 0;
};
