#pragma once

#include <array>

#include "platform/rect.h"
#include "run/runworkerthread.h"

// The progress worker: sweeps a stroke across the bars of the channels in
// use, one vertical not-XOR line per new pixel column, as the run advances.
class CProgressWorker : public CRunWorkerThread {
public:
    // area: the bar the columns are measured on; lanes: each channel's bar,
    // or an empty rectangle (top 0) for a channel without intervals.
    CProgressWorker(CRunEngine& engine, CRunTarget* target, CDC* dc, const CRect& area, COLORREF color,
                const std::array<CRect, 8>& lanes);
    // The thread ends before this object's parts go: it calls into them.
    ~CProgressWorker() override { KillThread(); }

    // The strokes come at most every this many ticks (100 ms): ten steps a
    // second move the fill smoothly to the eye, and a short run across a
    // wide bar does not wake the worker and the window at every tick.
    static constexpr int kStrokeTicks = 5;

protected:
    // Draws the new columns and, still under the step gate, publishes the
    // count they reach as the run's progress (m_SynCount): a repaint fills
    // the bars as far as the strokes had come.
    bool SingleStep() override;
    int NextWakeTick() const override;

private:
    CDC* const m_dc;
    const CRect m_rectArea;
    const COLORREF m_color;
    const std::array<CRect, 8> m_lanes;
    int m_PrevCount = 0;  // tick count at the last stroke
    int m_CurCount = 0;
};
