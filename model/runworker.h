#pragma once

#include <functional>
#include <mutex>

#include "model/interval.h"

// A run worker as the document holds it. Its step gate: while the gate is
// reset the worker does no step; the document resets the progress worker's
// gate while it repaints channels and intervals, so that the two never
// paint the same bars at once.
class CRunWorker {
public:
    virtual ~CRunWorker() = default;

    // Closes the gate; when this returns the worker is not in a step.
    virtual void ResetStep() = 0;
    // Opens the gate again.
    virtual void SetStep() = 0;
    // Waits until the worker's thread has ended.
    virtual void Join() = 0;
};

// Held while the document draws into the run's context. It comes with the
// progress worker's gate already closed and then the drawing lock taken
// (the lock order: gate, then drawing lock), and gives both back in the
// other order. Either may be absent: no progress worker, no run target. The
// run's progress is read once the gate is closed, so it is the progress of
// the strokes already drawn and no stroke lands between reading and drawing.
class CDrawingGuard {
public:
    CDrawingGuard(CRunWorker* gate, std::mutex* drawLock, const std::function<RunProgress()>& readProgress)
        : m_gate(gate) {
        if (m_gate) m_gate->ResetStep();
        if (readProgress) m_progress = readProgress();
        if (drawLock) m_lock = std::unique_lock(*drawLock);
    }
    ~CDrawingGuard() {
        if (m_lock.owns_lock()) m_lock.unlock();
        if (m_gate) m_gate->SetStep();
    }
    CDrawingGuard(const CDrawingGuard&) = delete;
    CDrawingGuard& operator=(const CDrawingGuard&) = delete;

    // The run's progress as the drawing shows it.
    RunProgress Progress() const { return m_progress; }

private:
    CRunWorker* const m_gate;
    RunProgress m_progress;
    std::unique_lock<std::mutex> m_lock;
};
