#pragma once

#include "run/gdithread.h"

// The transmission worker: sends each event's valve state when the run
// clock reaches its tick, one event per step, events due together in
// consecutive steps without waiting for the next tick. It ends at the tick
// limit once nothing more is due, or at once when the run was stopped.
class CSerialThread : public CGdiThread {
public:
    explicit CSerialThread(CRunTarget* target);
    // The thread ends before this object's parts go: it calls into them.
    ~CSerialThread() override { KillThread(); }

protected:
    bool SingleStep() override;
    int NextWakeTick() const override;

private:
    int m_nIndex = 0;
    int m_nLastSent = -1;
};
