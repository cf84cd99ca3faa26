#pragma once

#include <string>
#include <vector>

#include "model/timetable.h"

class CExperimentDocument;

// What the setup form holds without its widgets (the experiment time of its
// time control, the drug of its edit box, the rows of its timetable and the
// duration mode) and what it does with them on each update hint of the
// document. The Qt form shows this state; the command-line tool fills it.
class CSetupFormState {
public:
    explicit CSetupFormState(CExperimentDocument& doc) : m_doc(doc) {}

    // Hint::kExpTime: the experiment time goes to the document.
    // Hint::kRefillTimetable: the rows (and drug) come from the document's
    // selected channel. Hint::kStoreTimetable: the rows are checked and
    // stored as the channel's intervals; the outcome is kept in result (and
    // what broke the rules in fault), refused rows stay as they are.
    void OnUpdate(long hint);

    int experimentTime = 0;  // ms
    std::string drug;
    std::vector<TimetableRow> rows;
    bool showDuration = false;  // the second column holds durations, not stop times
    TimetableResult result = TimetableResult::Stored;
    TimetableFault fault;  // of the rows as sorted by the last store

private:
    CExperimentDocument& m_doc;
};
