/*
 * Turns the selected channel's intervals into rows of time text and stores such rows back as
 * intervals. FindTimetableFault holds the rules for rows, and both ValidateTimetable and the
 * storing functions go through it. Storing finishes all its checks before it removes anything, so
 * a refusal leaves the document's intervals as they were. Rows have to be in start order for the
 * check: StoreTimetable sorts them itself, StoreTimetableRows takes them as they come.
 * ChangeExperimentTime follows the same pattern, asking RescaleAllowed before it touches the
 * document.
 */
#include "model/timetable.h"

#include <algorithm>

#include "model/experimentdocument.h"
#include "model/rescale.h"
#include "model/timetext.h"

namespace {

struct RowTimes {
    int start;
    int stop;
};

// With a start of 10 s and a second column of 5 s, duration mode gives 10 to 15 s, while stop mode
// gives 10 to 5 s, which the check then reports as Backwards.
RowTimes TimesOf(const TimetableRow& row, bool bShowDuration) {
    const int start = ParseTime(row.start);
    const int second = ParseTime(row.end);
    return {start, bShowDuration ? start + second : second};
}

}  // namespace

std::vector<TimetableRow> FillTimetable(const CExperimentDocument& doc, bool bShowDuration) {
    std::vector<TimetableRow> rows;
    for (const auto& unit : doc.Intervals()) {
        if (unit->m_nChannel != doc.CurrentChannel()) continue;
        rows.push_back({FormatTime(unit->m_nStart),
                        FormatTime(bShowDuration ? unit->m_nDuration : unit->m_nStop)});
    }
    return rows;
}

// Compares the texts, not the times, which gives time order as long as the starts share the same
// zero-padded form. Rows with equal starts keep their order.
void SortTimetableRows(std::vector<TimetableRow>& rows) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TimetableRow& a, const TimetableRow& b) { return a.start < b.start; });
}

TimetableFault FindTimetableFault(const std::vector<TimetableRow>& rows, int nExpTime, bool bShowDuration) {
    using Rule = TimetableFault::Rule;
    // Lower than any start that passes the first rule, so the first row cannot count as
    // overlapping.
    int prev = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RowTimes t = TimesOf(rows[i], bShowDuration);
        // The first rule that matches is the one reported, so a row that both overlaps and runs
        // past the end is PastEnd. A start equal to the previous stop is allowed: 0-10 s and 10-20
        // s pass, but 0-10 s and 9-20 s give Overlap for the second row.
        const Rule rule = t.start < 0         ? Rule::NegativeStart
                          : t.stop > nExpTime ? Rule::PastEnd
                          : t.start == t.stop ? Rule::ZeroLength
                          : t.start > t.stop  ? Rule::Backwards
                          : t.start < prev    ? Rule::Overlap
                                              : Rule::None;
        // The index is unsigned, so i - 1 would wrap round for the first row; it names itself as
        // previous instead.
        if (rule != Rule::None) return {rule, i, i == 0 ? 0 : i - 1};
        prev = t.stop;
    }
    return {};
}

std::string DescribeTimetableFault(const TimetableFault& fault,
                                   const std::function<std::string(std::size_t)>& rowName) {
    // rowName gets indexes from 0 and is called even when there is no fault, so it must always be
    // callable.
    const std::string where = rowName(fault.row) + ": ";
    switch (fault.rule) {
        case TimetableFault::Rule::None: break;
        case TimetableFault::Rule::NegativeStart: return where + "starts before the experiment";
        case TimetableFault::Rule::PastEnd: return where + "ends after the experiment time";
        case TimetableFault::Rule::ZeroLength: return where + "zero length";
        case TimetableFault::Rule::Backwards: return where + "ends before it starts";
        case TimetableFault::Rule::Overlap: return where + "starts before " + rowName(fault.previous) + " ends";
    }
    return {};
}

// The plural is made by adding "s", so rowNoun must be a word that allows it.
std::string DescribeIntervalLimit(std::size_t rows, std::size_t total, std::string_view rowNoun) {
    return std::to_string(rows) + " " + std::string(rowNoun) + (rows == 1 ? "" : "s") + " make " +
           std::to_string(total) + " in the experiment, more than " +
           std::to_string(CExperimentDocument::kMaxIntervals);
}

std::string RefusalMessage(TimetableResult result) {
    switch (result) {
        case TimetableResult::Stored: break;
        case TimetableResult::Invalid: return "illegal data!";
        case TimetableResult::TooMany: return "Perfusion degree already maximum!";
    }
    return {};
}

int ValidateTimetable(const std::vector<TimetableRow>& rows, int nExpTime, bool bShowDuration) {
    return FindTimetableFault(rows, nExpTime, bShowDuration).rule == TimetableFault::Rule::None ? 0 : -1;
}

TimetableResult StoreTimetable(CExperimentDocument& doc, std::vector<TimetableRow>& rows, std::string_view drug,
                               bool bShowDuration, TimetableFault* fault) {
    // Sorts the caller's own rows, so the row numbers in the message and in fault refer to the
    // order the caller sees afterwards.
    SortTimetableRows(rows);
    const auto row = [](std::size_t i) { return "row " + std::to_string(i + 1); };
    return StoreTimetableRows(doc, rows, std::vector<std::string>(rows.size(), std::string(drug)), bShowDuration, row,
                              fault);
}

// An entry of drugs belongs to the row with the same index, so a caller that reorders rows must
// reorder drugs with them.
TimetableResult StoreTimetableRows(CExperimentDocument& doc, const std::vector<TimetableRow>& rows,
                                   const std::vector<std::string>& drugs, bool bShowDuration,
                                   const std::function<std::string(std::size_t)>& rowName, TimetableFault* fault) {
    const int channel = doc.CurrentChannel();
    const TimetableFault found = FindTimetableFault(rows, doc.ExperimentTime(), bShowDuration);
    if (fault) *fault = found;
    if (found.rule != TimetableFault::Rule::None) {
        doc.Ui().MessageBox(RefusalMessage(TimetableResult::Invalid) + " (" + DescribeTimetableFault(found, rowName) +
                                ")",
                            "error", MessageButtons::Ok, MessageIcon::None);
        return TimetableResult::Invalid;
    }
    // Only the other channels' intervals count, because this channel's are about to be replaced: 3
    // elsewhere and 5 rows make 8, whatever the channel held before.
    const auto kept = std::count_if(doc.Intervals().begin(), doc.Intervals().end(),
                                    [channel](const auto& u) { return u->m_nChannel != channel; });
    const std::size_t count = std::size_t(kept) + rows.size();
    if (count > std::size_t(CExperimentDocument::kMaxIntervals)) {
        doc.Ui().MessageBox(RefusalMessage(TimetableResult::TooMany) + " (" +
                                DescribeIntervalLimit(rows.size(), count, "row") + ")",
                            "Error", MessageButtons::Ok, MessageIcon::None);
        return TimetableResult::TooMany;
    }

    // Nothing below refuses, so the old intervals go only once both checks have passed.
    doc.RemoveChannelIntervals(channel);
    const float total = float(doc.ExperimentTime());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RowTimes t = TimesOf(rows[i], bShowDuration);
        auto unit = std::make_unique<CInterval>(channel);
        unit->SetTimes(t.start, t.stop);
        unit->SetDrug(i < drugs.size() ? drugs[i] : std::string());
        // A row that passed has 0 <= start < stop <= experiment time, so total is at least 1 here
        // and both fractions lie between 0 and 1.
        unit->m_fStart = float(t.start) / total;
        unit->m_fStop = float(t.stop) / total;
        doc.AddInterval(*unit);
    }
    doc.UpdateAllViews(nullptr, Hint::kChannelIntervals);
    return TimetableResult::Stored;
}

bool ChangeExperimentTime(CExperimentDocument& doc, int nNewTime) {
    // Asked before the edit is opened, so a refused time starts no edit. A new time of 0 is turned
    // down without a message.
    if (nNewTime == 0 || !RescaleAllowed(doc, doc.ExperimentTime(), nNewTime)) return false;
    const CExperimentEdit edit(doc, "Change experiment time");
    doc.SetExperimentTime(nNewTime);
    const int before = doc.PreviousExperimentTime();
    if (nNewTime != before) doc.SetModifiedFlag(true);
    // RescaleAllowed lets times below 1 through unchecked, and the same limits here keep them from
    // being used for scaling.
    if (nNewTime != before && nNewTime >= 1 && before >= 1) {
        doc.RescaleIntervals(before, nNewTime);
        doc.UpdateAllViews(nullptr, Hint::kRefillTimetable);
    }
    doc.UpdateAllViews(nullptr, Hint::kExpTime);
    return true;
}
