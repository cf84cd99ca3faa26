#pragma once

#include "run/runworkerthread.h"

// The transmission worker: sends each event's valve state when the run
// clock reaches its tick, one event per step, events due together in
// consecutive steps without waiting for the next tick. It ends at the tick
// limit once nothing more is due, and at once when the run was stopped; a
// report that cannot be written asks the run to stop.
class CTransmissionWorker : public CRunWorkerThread {
public:
    CTransmissionWorker(CRunEngine& engine, CRunTarget* target);
    // The thread ends before this object's parts go: it calls into them.
    ~CTransmissionWorker() override { KillThread(); }

protected:
    bool SingleStep() override;
    int NextWakeTick() const override;

private:
    int m_nIndex = 0;
    int m_nLastSent = -1;
};
