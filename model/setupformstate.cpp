#include "model/setupformstate.h"

#include "model/experimentdocument.h"

void CSetupFormState::OnUpdate(long hint) {
    showDuration = m_doc.m_bDefaultTime;
    if (hint & Hint::kExpTime) m_doc.m_nExpTime = experimentTime;
    if (hint & Hint::kRefillTimetable) {
        rows = FillTimetable(m_doc, showDuration);
        // The edit box shows the drug of the channel's last interval.
        for (const auto& unit : m_doc.m_units) {
            if (unit->m_nChannel == m_doc.m_nCurChannel) drug = std::string(unit->Drug());
        }
    }
    if (hint & Hint::kStoreTimetable) result = StoreTimetable(m_doc, rows, drug, showDuration, &fault);
}
