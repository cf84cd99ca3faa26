/*
 * Carries out the document's update hints on the form's values, handling several hints in one call
 * if their bits are combined.
 */
#include "model/setupformstate.h"

#include "model/experimentdocument.h"

void CSetupFormState::OnUpdate(long hint) {
    showDuration = m_doc.DefaultTime();
    // The time goes first because StoreTimetable below checks the rows against the document's
    // experiment time.
    if (hint & Hint::kExpTime) m_doc.SetExperimentTime(experimentTime);
    if (hint & Hint::kRefillTimetable) {
        rows = FillTimetable(m_doc, showDuration);
        // The edit box shows the drug of the channel's last interval.
        for (const auto& unit : m_doc.Intervals()) {
            if (unit->m_nChannel == m_doc.CurrentChannel()) drug = std::string(unit->Drug());
        }
    }
    if (hint & Hint::kStoreTimetable) result = StoreTimetable(m_doc, rows, drug, showDuration, &fault);
}
