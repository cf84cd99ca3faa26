// CExperimentDocument::CompileEvents: the intervals turned into what the controller
// knows, the moments at which the set of open valves changes.

#include "model/experimentdocument.h"
#include "model/valveprogram.h"

EventTable CExperimentDocument::CompileEvents() {
    std::vector<ValveInterval> intervals;
    for (const auto& unit : m_intervals) intervals.push_back({unit->m_nChannel, unit->m_nStart, unit->m_nStop});
    std::vector<CValveEvent> events = CompileValveEvents(intervals);
    m_DownloadImage = DownloadImageOf(events);

    EventTable table;
    m_events.RemoveAll();
    for (CValveEvent& event : events) {
        table.states.push_back(event.m_byState);
        table.ticks.push_back(event.m_nTime / TICK_MS);
        m_events.Add(std::make_unique<CValveEvent>(std::move(event)));
    }
    return table;
}
