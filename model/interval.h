#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/rect.h"

// One tick of the run clock, in milliseconds.
constexpr int TICK_MS = 20;
// A time (ms, not negative) as the nearest tick, half up.
constexpr int NearestTick(int ms) { return (ms + TICK_MS / 2) / TICK_MS; }

// x of the progress boundary on a time bar after `count` of `limit` ticks:
// bar.left + width × count / limit, with a 64-bit product; bar.left when the
// limit is 0.
int ProgressX(const CRect& bar, int count, int limit);

// How far the run has come, as drawings show it: `count` of `limit` ticks
// (count 0: nothing run yet, or no run).
struct RunProgress {
    int count = 0;
    int limit = 0;
};

class CArchiveReader;
class CArchiveWriter;

// One perfusion interval: on which channel the valve opens, when it opens and
// closes, and which drug the channel then carries. Data only: where a view
// draws it is the view's layout (CExperimentLayout).
class CInterval {
public:
    static constexpr const char* kClassName = "CUnit";
    static constexpr int kSchema = 1;
    // Drug name field: up to 24 bytes and a terminating NUL.
    static constexpr int kDrugFieldSize = 25;
    static constexpr int kMaxDrugBytes = kDrugFieldSize - 1;

    CInterval() = default;
    explicit CInterval(int nChannel) : m_nChannel(nChannel) {}

    // Sets start and stop (ms); the duration and the three tick fields follow.
    void SetTimes(int nStart, int nStop);
    // Sets the tick fields from the millisecond fields as they stand.
    void UpdateTicks();

    // The drug name: the field's bytes up to the first NUL.
    std::string_view Drug() const;
    // Stores a UTF-8 name, cut at a character boundary to at most 24 bytes and
    // at the first NUL, so the stored name is never split inside a character.
    void SetDrug(std::string_view utf8);
    // The name an interval gets on a channel that has none yet: "0003" on
    // channel 3 (nChannel 2), as the time line names what is drawn.
    static std::string DefaultDrug(int nChannel);

    // The fields as stored in the experiment file. Reading sets the tick
    // fields again from the times read and keeps the drug bytes as read.
    void Serialize(CArchiveWriter& ar) const;
    void Serialize(CArchiveReader& ar);

    int m_nItem = 0;       // row in the setup form's timetable list
    int m_nChannel = 0;    // 0 to 7
    int m_nStart = 0;      // ms
    int m_nStop = 0;       // ms
    int m_nDuration = 0;   // m_nStop - m_nStart, ms
    int m_nStartTick = 0;
    int m_nStopTick = 0;
    int m_nDurationTick = 0;
    std::array<char, kDrugFieldSize> m_szDrug{};  // bytes, NUL-terminated
    float m_fStart = 0;  // start as a fraction of the experiment time
    float m_fStop = 0;   // stop as a fraction of the experiment time
};
