/*
 * Holds an event's time, state and time bytes, and stores and loads them in the same field order,
 * which both Serialize methods must keep.
 */
#include "model/devdata.h"

#include "model/archivereader.h"
#include "model/archivewriter.h"
#include "model/timetext.h"

void CDevData::SetTime(int nTime) {
    const int hours = nTime / 3'600'000;
    const int rest = nTime % 3'600'000;
    const int minutes = rest / 60'000;
    const int rest2 = rest % 60'000;
    const int seconds = rest2 / 1'000;
    const int hundredths = RoundToHundredths(rest2 % 1'000);
    // Appends to the bytes already there, smallest unit first: 3'723'000 ms ends in 3, 2, 1.
    for (int value : {hundredths, seconds, minutes, hours}) {
        m_bytes.push_back(std::uint8_t(value));
    }
}

void CDevData::Serialize(CArchiveWriter& ar) const {
    ar.WriteI32(m_nTime);
    ar.WriteU8(m_byState);
    ar.WriteByteArray(m_bytes);
}

void CDevData::Serialize(CArchiveReader& ar) {
    m_nTime = ar.ReadI32("an event's time");
    m_byState = ar.ReadU8("an event's state");
    m_bytes = ar.ReadByteArray("an event's time bytes");
}

int CompareEvents(const CDevData& a, const CDevData& b) {
    // Comparing avoids the overflow a subtraction could cause; states play no part.
    return a.m_nTime < b.m_nTime ? -1 : (a.m_nTime > b.m_nTime ? 1 : 0);
}
