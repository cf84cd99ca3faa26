#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CExperimentDocument;

// The setup form's timetable rules, without the widgets: one row per
// perfusion interval of the selected channel, as the texts of its two columns.
struct TimetableRow {
    std::string start;  // "HH:MM:SS.cc"
    std::string end;    // the stop time, or the duration in duration mode
};

// The rows of the selected channel's intervals, in the document's order:
// start, and the stop time or (in duration mode) the duration.
std::vector<TimetableRow> FillTimetable(const CExperimentDocument& doc, bool bShowDuration);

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

// The fault in words, its rows named by rowName (index from 0 to "row 2",
// "interval 3", ...): "row 2: starts before row 1 ends". The setup form and
// the command-line tool both say why a timetable was refused this way.
std::string DescribeTimetableFault(const TimetableFault& fault,
                                   const std::function<std::string(std::size_t)>& rowName);
// Why the intervals do not fit: "3 rows make 49 in the experiment, more than 48".
std::string DescribeIntervalLimit(std::size_t rows, std::size_t total, std::string_view rowNoun);

// 0 when every row has a positive length, ends within the experiment time
// and begins at or after the end of the row before it (touching is allowed);
// -1 otherwise.
int ValidateTimetable(const std::vector<TimetableRow>& rows, int nExpTime, bool bShowDuration);

enum class TimetableResult {
    Stored,   // the rows replaced the selected channel's intervals
    Invalid,  // "illegal data!": the channel keeps its intervals
    TooMany,  // more than 48 intervals in all: the channel keeps its intervals
};

// The message a refusal begins with: "illegal data!" or "Perfusion degree
// already maximum!"; empty for Stored.
std::string RefusalMessage(TimetableResult result);

// Checks the rows (sorted first, by start) and stores them as the intervals
// of the document's selected channel, with the drug name. A refused
// timetable is said to the user, naming the row and the rule it breaks; the
// rows stay as given, so that the form keeps them for correcting, and the
// fault (for an invalid one) goes to *fault when given.
TimetableResult StoreTimetable(CExperimentDocument& doc, std::vector<TimetableRow>& rows, std::string_view drug,
                               bool bShowDuration, TimetableFault* fault = nullptr);
// StoreTimetable for rows already in order, each with its own drug
// (drugs[i] for rows[i]), the rows named in a refusal by rowName.
TimetableResult StoreTimetableRows(CExperimentDocument& doc, const std::vector<TimetableRow>& rows,
                                   const std::vector<std::string>& drugs, bool bShowDuration,
                                   const std::function<std::string(std::size_t)>& rowName,
                                   TimetableFault* fault = nullptr);

// A new experiment time entered in the time control, as one edit: 0 is
// refused silently; a time the intervals cannot follow (RescaleRefusal) is
// refused with the reason; a change rescales every interval and marks the
// document modified. Whether the experiment now has that time.
bool ChangeExperimentTime(CExperimentDocument& doc, int nNewTime);
