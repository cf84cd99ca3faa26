#pragma once

#include <string>
#include <string_view>
#include <vector>

class CExperimentDocument;

// A channel's intervals as tab-separated text, one row each, as spreadsheets
// read and write it: start<TAB>stop<TAB>drug.

// The channel's intervals in start order, the times as the time text
// ("00:00:10.00"), each row ended by a newline; a tab, CR or LF in a drug
// name becomes a space so that the columns stay whole. Empty for a channel
// without intervals.
std::string IntervalsAsText(const CExperimentDocument& doc, int nChannel);

// One row read back: times in ms, on the program's 10 ms resolution.
struct PastedRow {
    int start = 0;
    int stop = 0;
    std::string drug;
    int line = 0;  // the row's line in the text, from 1
};

// Rows read from such text. Lines may end in LF, CRLF or CR; blank lines are
// skipped, and so is a first line without a digit in its times (a
// spreadsheet's column titles). Times are the time text (H:MM:SS.cc, MM:SS,
// fractions of any length) or seconds as plain numbers ("10", "12.5",
// "12,5"), rounded to the hundredth; the drug column may be left out. A
// cell in double quotes is unquoted, as spreadsheets quote it.
struct PastedRows {
    std::vector<PastedRow> rows;
    std::string error;  // why the text is not such rows: "row 2: "abc" is not a time"
};
PastedRows ParseIntervalsText(std::string_view text);

// What a paste did, said the way the status bar says it: "Pasted 3
// intervals on channel 2", or why it changed nothing, "Nothing pasted on
// channel 2 (row 3: starts before row 2 ends)".
struct PasteResult {
    bool pasted = false;
    std::string said;
};

// Paste: the selected channel's intervals replaced by the text's rows, as one
// edit, checked by the timetable's rules; a refusal is said as the setup form
// says it ("illegal data! (row 2: starts before row 1 ends)") and changes
// nothing. A channel carries one drug: rows naming two are refused, rows
// without one take the drug the other rows name, else the channel's own (a
// channel without intervals: CInterval::DefaultDrug), and a drug longer than the
// file holds is refused rather than cut.
PasteResult PasteIntervals(CExperimentDocument& doc, std::string_view text);

// Cut's second half, once the rows are on the clipboard: the selected
// channel emptied, as one edit. Whether it had intervals.
bool CutIntervals(CExperimentDocument& doc);
