/*
 * Keeps an interval's times, ticks and drug name consistent, and moves them to and from the
 * archive. SetTimes and reading both end in UpdateTicks, so the ticks follow the milliseconds;
 * code that sets a millisecond field directly must call it too.
 */
#include "model/interval.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "model/archivereader.h"
#include "model/archivewriter.h"
#include "platform/truncate.h"

// Multiplying before dividing keeps the precision and puts count == limit exactly on bar.right.
// For a bar from 10 to 210, 1 of 3 ticks gives 10 + 200 / 3 = 76.
int ProgressX(const CRect& bar, int count, int limit) {
    if (limit == 0) return bar.left;
    return bar.left + int(std::int64_t(bar.right - bar.left) * count / limit);
}

void CInterval::SetTimes(int nStart, int nStop) {
    m_nStart = nStart;
    m_nStop = nStop;
    // Saturates instead of overflowing for the times of a damaged file.
    m_nDuration = TruncateToInt(double(nStop) - double(nStart));
    // Last, because it reads the duration just set. The fractions m_fStart and m_fStop are left to
    // the caller.
    UpdateTicks();
}

// Each field is cut down on its own, so the duration's ticks can differ from stop minus start: 30
// to 60 ms gives ticks 1 and 3, but a duration of 1.
void CInterval::UpdateTicks() {
    m_nStartTick = m_nStart / TICK_MS;
    m_nStopTick = m_nStop / TICK_MS;
    m_nDurationTick = m_nDuration / TICK_MS;
}

std::string_view CInterval::Drug() const {
    // Bounded by the field size, as a field read from a file may hold no NUL. The view points into
    // this interval.
    return {m_szDrug.data(), ::strnlen(m_szDrug.data(), m_szDrug.size())};
}

void CInterval::SetDrug(std::string_view utf8) {
    std::size_t len = std::min(utf8.find('\0'), utf8.size());
    if (len > kMaxDrugBytes) {
        len = kMaxDrugBytes;
        // Back up over continuation bytes (10xxxxxx) to the start of the
        // character that would be split.
        while (len > 0 && (static_cast<unsigned char>(utf8[len]) & 0xC0) == 0x80) --len;
    }
    // Clears what a longer earlier name left behind. utf8 must therefore not be a view of this
    // same field.
    m_szDrug.fill('\0');
    std::copy_n(utf8.begin(), len, m_szDrug.begin());
}

std::string CInterval::DefaultDrug(int nChannel) {
    return "000" + std::to_string(nChannel + 1);
}

void CInterval::Serialize(CArchiveWriter& ar) const {
    // The order and widths must match the reading Serialize below. m_nItem and m_nDurationTick are
    // not stored.
    ar.WriteI32(m_nChannel);
    ar.WriteF32(m_fStart);
    ar.WriteF32(m_fStop);
    ar.WriteI32(m_nStart);
    ar.WriteI32(m_nStop);
    ar.WriteI32(m_nStartTick);
    ar.WriteI32(m_nStopTick);
    ar.WriteI32(m_nDuration);
    // The name, then zeros to the end of the field.
    std::array<char, kDrugFieldSize> field{};
    const std::string_view name = Drug();
    std::copy(name.begin(), name.end(), field.begin());
    ar.WriteBytes(reinterpret_cast<const std::uint8_t*>(field.data()), field.size());
}

void CInterval::Serialize(CArchiveReader& ar) {
    m_nChannel = ar.ReadI32("an interval's channel");
    m_fStart = ar.ReadF32("an interval's start fraction");
    m_fStop = ar.ReadF32("an interval's stop fraction");
    m_nStart = ar.ReadI32("an interval's start");
    m_nStop = ar.ReadI32("an interval's stop");
    m_nStartTick = ar.ReadI32("an interval's start tick");
    m_nStopTick = ar.ReadI32("an interval's stop tick");
    m_nDuration = ar.ReadI32("an interval's duration");
    ar.ReadBytes(reinterpret_cast<std::uint8_t*>(m_szDrug.data()), m_szDrug.size(),
                 "an interval's drug name");
    // Replaces the stored ticks, which are read only to get past them. The duration stays as
    // stored, and its ticks are derived from that.
    UpdateTicks();
}
