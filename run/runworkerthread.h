#pragma once

#include <atomic>
#include <thread>

#include "run/runworker.h"

class CRunEngine;
class CRunTarget;

// A run worker: a thread at real-time priority that does one step after each
// tick of the run clock that it asked to be woken for, until its own step or
// a kill ends it, then tells its target. It sleeps between ticks rather than
// polling.
class CRunWorkerThread : public CRunWorker {
public:
    CRunWorkerThread(CRunEngine& engine, CRunTarget* target);
    // Kills and joins a thread still running. A derived worker must do so in
    // its own destructor, before its parts are destroyed under the thread.
    ~CRunWorkerThread() override;
    CRunWorkerThread(const CRunWorkerThread&) = delete;
    CRunWorkerThread& operator=(const CRunWorkerThread&) = delete;

    // Starts the thread; false when it could not be created.
    bool Start();
    // Ends the worker from another thread and waits for it.
    void KillThread();

    void Join() override;

protected:
    // One step. true when the worker should step again at once rather than
    // wait for the next tick (it acted and more may be due).
    virtual bool SingleStep() = 0;
    // The tick from which the next step has something to do.
    virtual int NextWakeTick() const = 0;
    // Ends the loop after the current step (from the worker's own step).
    void Kill();

    CRunEngine& m_engine;
    CRunTarget* const m_target;

private:
    void Loop();

    std::atomic<bool> m_kill{false};
    std::thread m_thread;
};
