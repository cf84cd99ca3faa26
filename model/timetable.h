#pragma once

#include <string>
#include <string_view>
#include <vector>

class CTAVIRDoc;

// The setup form's timetable rules, without the widgets: one row per
// perfusion interval of the selected channel, as the texts of its two columns.
struct TimetableRow {
    std::string start;  // "HH:MM:SS.cc"
    std::string end;    // the stop time, or the duration in duration mode
};

// The rows of the selected channel's intervals, in the document's order:
// start, and the stop time or (in duration mode) the duration.
std::vector<TimetableRow> FillTimetable(const CTAVIRDoc& doc, bool bShowDuration);

// Orders the rows by the text of their start column, which orders the
// fixed-width time texts by time.
void SortTimetableRows(std::vector<TimetableRow>& rows);

// The first rule a timetable breaks, checked row by row in the order given:
// which row, and for an overlap the row before it.
struct TimetableFault {
    enum class Rule { None, NegativeStart, PastEnd, ZeroLength, Backwards, Overlap };
    Rule rule = Rule::None;
    std::size_t row = 0;
    std::size_t previous = 0;
};
TimetableFault FindTimetableFault(const std::vector<TimetableRow>& rows, int nExpTime, bool bShowDuration);

// 0 when every row has a positive length, ends within the experiment time
// and begins at or after the end of the row before it (touching is allowed);
// -1 otherwise.
int ValidateTimetable(const std::vector<TimetableRow>& rows, int nExpTime, bool bShowDuration);

enum class TimetableResult {
    Stored,   // the rows replaced the selected channel's intervals
    Invalid,  // "illegal data!": the channel keeps its intervals
    TooMany,  // more than 48 intervals in all: the channel keeps its intervals
};

// Checks the rows and stores them as the intervals of the document's
// selected channel, with the drug name. A refused timetable is reported to
// the user and the views are told to show the document's intervals again.
TimetableResult StoreTimetable(CTAVIRDoc& doc, std::vector<TimetableRow>& rows,
                               std::string_view drug, bool bShowDuration);

// A new experiment time entered in the time control: 0 is refused silently;
// a change rescales every interval and marks the document modified.
void ChangeExperimentTime(CTAVIRDoc& doc, int nNewTime);
