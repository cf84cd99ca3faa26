#pragma once

#include <cstddef>

#include "platform/rect.h"
#include "run/runworkerthread.h"

// The time-display worker: writes the experiment's time (HH:MM:SS) once per
// second of it; a pre-roll counts down before it as a negative time.
class CClockWorker : public CRunWorkerThread {
public:
    CClockWorker(CRunEngine& engine, CRunTarget* target, CDC* dc, const CRect& textRect, COLORREF color);
    // The thread ends before this object's parts go: it calls into them.
    ~CClockWorker() override { KillThread(); }

protected:
    bool SingleStep() override;
    int NextWakeTick() const override;

private:
    CDC* const m_dc;
    const CRect m_rectText;
    const COLORREF m_crText;
    int m_nLastSecond = 0;  // the second shown last; the display starts at 0
    std::size_t m_nLastLength = 0;  // the length of the text shown last
};
