/*
 * Encodes an event's time as bytes, stores and reloads the event through an archive, and orders
 * events by time alone. Both Serialize methods must keep the same field order and widths.
 */
#include "model/valveevent.h"

#include "model/archivereader.h"
#include "model/archivewriter.h"
#include "model/timetext.h"

void CValveEvent::SetTime(int nTime) {
    const TimeParts t = SplitTime(nTime);
    // Appends without clearing, so a second call leaves the earlier four bytes in front.
    for (int value : {t.hundredths, t.seconds, t.minutes, t.hours}) m_bytes.push_back(std::uint8_t(value));
}

void CValveEvent::Serialize(CArchiveWriter& ar) const {
    ar.WriteI32(m_nTime);
    ar.WriteU8(m_byState);
    ar.WriteByteArray(m_bytes);
}

void CValveEvent::Serialize(CArchiveReader& ar) {
    m_nTime = ar.ReadI32("an event's time");
    m_byState = ar.ReadU8("an event's state");
    m_bytes = ar.ReadByteArray("an event's time bytes");
}

int CompareEvents(const CValveEvent& a, const CValveEvent& b) {
    return a.m_nTime < b.m_nTime ? -1 : (a.m_nTime > b.m_nTime ? 1 : 0);
}
