#pragma once

#include <array>
#include <cstddef>

#include "model/interval.h"
#include "platform/dc.h"
#include "platform/rect.h"

class CRunEngine;

// What the time line shows of a run under way, brought up to date from the
// engine on the user-interface thread: a not-XOR stroke across the bars of
// the channels in use over each new pixel column of progress, and the
// experiment's time (HH:MM:SS) in the header once per second of it, a
// pre-roll counting down before it as a negative time.
class CRunDisplay {
public:
    explicit CRunDisplay(const CRunEngine& engine) : m_engine(engine) {}

    // The strokes come at most every this many ticks (100 ms): ten a second
    // move the fill smoothly to the eye, and a short run across a wide bar
    // does not wake the window at every tick.
    static constexpr int kStrokeTicks = 5;

    // A run begins: nothing of it drawn yet, its time shown as 0.
    void Reset();
    // Strokes the columns the run has passed since the last stroke on each
    // lane (a rectangle with top 0: a channel without intervals), measured on
    // area. Progress follows the experiment's own time: none in a pre-roll.
    void DrawProgress(CDC& dc, const CRect& area, const std::array<CRect, 8>& lanes, COLORREF color);
    // Writes the experiment's time at textRect's top left when its second
    // has changed since it was last written.
    void DrawClock(CDC& dc, const CRect& textRect, COLORREF color);
    // How far the strokes have come: a repaint fills the bars as far.
    RunProgress Progress() const;
    // The engine's tick from which one of the two has more to draw.
    int NextTick(const CRect& area) const;

private:
    const CRunEngine& m_engine;
    int m_strokeCount = 0;  // the experiment's ticks at the last stroke
    int m_shownSecond = 0;  // the second written last; the display starts at 0
    std::size_t m_shownLength = 0;  // the length of the text written last
};
