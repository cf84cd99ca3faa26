#pragma once

// The progress worker's step gate. While it is reset the worker draws no
// stroke; the document resets it while it repaints channels and intervals so
// that the two never paint the same bars at once.
class CStepGate {
public:
    virtual ~CStepGate() = default;

    // Closes the gate; when this returns the worker is not drawing.
    virtual void ResetStep() = 0;
    // Opens the gate again.
    virtual void SetStep() = 0;
};
