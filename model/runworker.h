#pragma once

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
