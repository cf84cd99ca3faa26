// CTAVIRDoc::CompileEvents: the intervals turned into what the controller
// knows, the moments at which the set of open valves changes.

#include <algorithm>

#include "model/downloadimage.h"
#include "model/tavirdoc.h"
#include "model/timetext.h"

EventTable CTAVIRDoc::CompileEvents() {
    m_events.RemoveAll();
    for (const auto& unit : m_units) {
        for (int time : {unit->m_nStart, unit->m_nStop}) {
            auto event = std::make_unique<CDevData>();
            event->m_nTime = time;
            m_events.Add(std::move(event));
        }
    }
    if (!m_events.IsEmpty()) m_events.Sort(CompareEvents);

    // Events within the same hundredth of a second merge; the later one keeps
    // its exact time. The table is sorted and the rounding never decreases,
    // so comparing each event with its surviving predecessor is enough.
    for (int i = 0; i + 1 < m_events.GetSize();) {
        if (RoundToHundredths(m_events[i].m_nTime) == RoundToHundredths(m_events[i + 1].m_nTime)) {
            m_events.RemoveAt(i);
        } else {
            ++i;
        }
    }

    for (const auto& event : m_events) {
        event->SetTime(event->m_nTime);
        // Open from the start time on, closed from the stop time on.
        for (const auto& unit : m_units) {
            const bool open = unit->m_nStart <= event->m_nTime && event->m_nTime < unit->m_nStop;
            // A channel number outside 0-7 (only a damaged file has one) opens no valve.
            if (open && unit->m_nChannel >= 0 && unit->m_nChannel < 8) {
                event->m_byState |= std::uint8_t(1u << unit->m_nChannel);
            }
        }
    }

    // The image holds the first 96 events; more can come only from a file.
    const int n = std::min(m_events.GetSize(), kImageSlots);
    m_DownloadImage.assign(kImageSize, 0);
    for (int i = 0; i < n; ++i) {
        const CDevData& event = m_events[i];
        std::copy_n(event.m_bytes.begin(), 4, m_DownloadImage.begin() + 5 * i);
        m_DownloadImage[5 * i + 4] = event.m_byState;
    }
    m_DownloadImage[kImageCountByte] = std::uint8_t(n);
    m_DownloadImage[kImageCheckByte] = ImageCheckSum(m_DownloadImage);

    EventTable table;
    for (const auto& event : m_events) {
        table.states.push_back(event->m_byState);
        table.ticks.push_back(event->m_nTime / TICK_MS);
    }
    return table;
}
