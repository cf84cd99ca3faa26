/*
 * Copies a channel's intervals out as tab-separated text, and puts such text, also as spreadsheets
 * write it, back onto the selected channel. A paste parses all rows, settles on one drug, sorts by
 * start and hands the rows to StoreTimetableRows; an error on the way ends it with a message
 * naming the row. Paste and cut each run inside a CExperimentEdit, which recompiles the events and
 * reports the change when the outermost edit ends. Row numbers are those of the clipboard's lines,
 * blank ones included, and must survive the sorting.
 */
#include "model/intervalclipboard.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "model/eventstable.h"
#include "model/experimentdocument.h"
#include "model/timetable.h"
#include "model/timetext.h"

namespace {

// The latest time the time text holds: 23:59:59.99.
constexpr long long kLatestMs = 86'399'990;

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A cell as a spreadsheet quotes it ("a ""b""") without its quotes.
std::string Unquoted(std::string_view cell) {
    cell = Trimmed(cell);
    // A lone quote character is no quoted cell: it would have to serve as both the opening and the
    // closing quote.
    if (cell.size() < 2 || cell.front() != '"' || cell.back() != '"') return std::string(cell);
    std::string text;
    for (std::size_t i = 1; i + 1 < cell.size(); ++i) {
        text += cell[i];
        // A doubled quote is added once and its second half skipped, so the cell in the example
        // above becomes: a "b". The loop ends before the closing quote, which keeps i + 1 in
        // range.
        if (cell[i] == '"' && cell[i + 1] == '"') ++i;
    }
    return text;
}

// Gives one cell more than there are tabs, so a trailing tab yields an empty last cell. Tabs are
// split before quotes are looked at: one inside a quoted cell separates too.
std::vector<std::string> SplitCells(std::string_view line) {
    std::vector<std::string> cells;
    std::size_t from = 0;
    while (true) {
        const std::size_t tab = line.find('\t', from);
        cells.push_back(Unquoted(line.substr(
            from, tab == std::string_view::npos ? std::string_view::npos : tab - from)));
        if (tab == std::string_view::npos) return cells;
        from = tab + 1;
    }
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits as a number, at most nine of them; none for anything else.
std::optional<long long> Number(std::string_view digits) {
    // Nine digits keep the sums in CellTime far from overflow: three fields of that size come to
    // about 3.6e15 ms. A sign or a space is refused as well.
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), IsDigit)) {
        return std::nullopt;
    }
    long long n = 0;
    for (const char c : digits) n = n * 10 + (c - '0');
    return n;
}

// The hundredths of a fraction's digits, rounded half up ("5" is 50, "125" is 13).
std::optional<long long> Hundredths(std::string_view digits) {
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsDigit)) return std::nullopt;
    long long h = 0;
    for (std::size_t i = 0; i < 2; ++i) h = h * 10 + (i < digits.size() ? digits[i] - '0' : 0);
    // Only the third digit decides. "995" gives 100, a whole second, which CellTime adds to the
    // seconds: "1.995" becomes 2000 ms.
    if (digits.size() > 2 && digits[2] >= '5') ++h;
    return h;
}

// A cell's time in ms: [[H]H:]MM:SS[.f] or seconds[.f], the fraction also
// after a comma.
std::optional<int> CellTime(std::string_view cell) {
    cell = Trimmed(cell);
    std::optional<std::string_view> fraction;
    if (const auto dot = cell.find_first_of(".,"); dot != std::string_view::npos) {
        fraction = cell.substr(dot + 1);
        cell = cell.substr(0, dot);
    }
    std::vector<std::string_view> fields;
    for (std::size_t from = 0;;) {
        const auto colon = cell.find(':', from);
        fields.push_back(cell.substr(
            from, colon == std::string_view::npos ? std::string_view::npos : colon - from));
        if (colon == std::string_view::npos) break;
        from = colon + 1;
    }
    // An empty field, as in "1:" or ".5", is still in the list and is refused by Number below.
    if (fields.size() > 3) return std::nullopt;
    long long seconds = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::optional<long long> n = Number(fields[i]);
        // Minutes and seconds after a colon stay below 60.
        if (!n || (i > 0 && *n >= 60)) return std::nullopt;
        // Each further field shifts the sum by 60: "1:02:03,5" goes 1, 62, 3723 seconds, then
        // 3723500 ms. The first field may exceed 59, so "90:00" is 5400 seconds.
        seconds = seconds * 60 + *n;
    }
    long long ms = seconds * 1000;
    if (fraction) {
        const std::optional<long long> h = Hundredths(*fraction);
        if (!h) return std::nullopt;
        ms += *h * 10;
    }
    // Checked after rounding, so "86399.995", which rounds up to 24 hours, is refused. The limit
    // also makes the cast to int lossless.
    if (ms > kLatestMs) return std::nullopt;
    return int(ms);
}

bool HasDigit(const std::string& cell) {
    return std::any_of(cell.begin(), cell.end(), IsDigit);
}

// Blank lines are kept so that an index plus one is the row number in messages. A final line break
// adds no further line.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", from);
        lines.push_back(
            text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
        if (end == std::string_view::npos) break;
        // CR LF is one break; taken as two, it would add a blank line after each row and double
        // the row numbers.
        from = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

std::string Quoted(const std::string& cell) {
    return "\"" + cell + "\"";
}

// The one drug the rows name (rows without one left out), or why they cannot
// go onto one channel: a second drug, or one longer than the file holds.
struct RowsDrug {
    std::optional<std::string> drug;
    std::string error;  // "row 3: ..."
};
// Must run before the rows are sorted, so that the first drug and the first fault are those the
// user meets first in the text. A name over the limit is refused here, where SetDrug would cut it
// silently.
RowsDrug DrugOfRows(const std::vector<PastedRow>& rows) {
    RowsDrug found;
    const PastedRow* first = nullptr;
    for (const PastedRow& row : rows) {
        if (row.drug.empty()) continue;
        const std::string where = "row " + std::to_string(row.line) + ": ";
        if (row.drug.size() > std::size_t(CInterval::kMaxDrugBytes)) {
            found.error = where + "the drug " + Quoted(row.drug) + " is longer than the " +
                          std::to_string(CInterval::kMaxDrugBytes) + " bytes the file holds";
            return found;
        }
        if (!first) {
            first = &row;
        } else if (row.drug != first->drug) {
            found.error = where + Quoted(row.drug) + " is a second drug (row " +
                          std::to_string(first->line) + " names " + Quoted(first->drug) +
                          "); a channel carries one drug";
            return found;
        }
    }
    if (first) found.drug = first->drug;
    return found;
}

// The drug of rows that name none: the channel's own, as its row shows it; on
// a channel without intervals, the name a drawn interval gets.
std::string DrugKept(const CExperimentDocument& doc, int nChannel) {
    // Asked by the number of intervals, not by the name: a channel that has intervals keeps the
    // name it shows, even an empty one.
    if (doc.ChannelIntervals(nChannel).empty()) return CInterval::DefaultDrug(nChannel);
    return std::string(doc.ChannelDrug(nChannel));
}

}  // namespace

// Writes no heading row, in the column order ParseIntervalsText reads. A channel without intervals
// gives empty text.
std::string IntervalsAsText(const CExperimentDocument& doc, int nChannel) {
    std::string text;
    for (const CInterval* unit : doc.ChannelIntervals(nChannel)) {
        text += FormatTime(unit->m_nStart) + '\t' + FormatTime(unit->m_nStop) + '\t' +
                TabularCell(unit->Drug()) + '\n';
    }
    return text;
}

// Stops at the first bad row and leaves the rows before it in the result, so a caller must look at
// error before using rows. Text without any rows is no error here; PasteIntervals makes it one.
PastedRows ParseIntervalsText(std::string_view text) {
    PastedRows parsed;
    const std::vector<std::string_view> lines = Lines(text);
    bool first = true;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int line = int(i) + 1;
        if (Trimmed(lines[i]).empty()) continue;
        std::vector<std::string> cells = SplitCells(lines[i]);
        const std::string where = "row " + std::to_string(line) + ": ";
        // A first row without digits in its first two cells is taken as headings, such as "Start",
        // "Stop". The exchange stands first so that any non-blank row uses up the chance; the same
        // words further down are refused as times.
        if (std::exchange(first, false) && cells.size() >= 2 && !HasDigit(cells[0]) &&
            !HasDigit(cells[1]))
            continue;
        // A spreadsheet may carry empty cells past the last column.
        while (cells.size() > 3 && cells.back().empty()) cells.pop_back();
        // A row of two times followed by two empty cells was cut to three and passes, with no
        // drug; a fourth cell with text still counts and is refused.
        if (cells.size() < 2 || cells.size() > 3) {
            parsed.error =
                where + "not start, stop and drug (" + std::to_string(cells.size()) + " columns)";
            return parsed;
        }
        PastedRow row;
        row.line = line;
        // Start comes before stop, so with both unreadable the message quotes the start. Whether
        // stop lies after start is not tested here.
        for (const auto& [cell, time] :
             {std::pair{&cells[0], &row.start}, std::pair{&cells[1], &row.stop}}) {
            const std::optional<int> ms = CellTime(*cell);
            if (!ms) {
                parsed.error = where + Quoted(*cell) + " is not a time";
                return parsed;
            }
            *time = *ms;
        }
        if (cells.size() == 3) row.drug = TabularCell(cells[2]);
        parsed.rows.push_back(std::move(row));
    }
    return parsed;
}

PasteResult PasteIntervals(CExperimentDocument& doc, std::string_view text) {
    const int channel = doc.CurrentChannel();
    const std::string channelName = "channel " + std::to_string(channel + 1);
    const auto refused = [&channelName](const std::string& reason) {
        return PasteResult{false, "Nothing pasted on " + channelName + " (" + reason + ")"};
    };
    // Opened before anything changes, since it records the state to go back to. It also ends on
    // each refusal; if the content is then unchanged, it restores the modified flag and tells the
    // listener nothing.
    const CExperimentEdit edit(doc, EditName("Paste", channel));
    PastedRows parsed = ParseIntervalsText(text);
    if (parsed.error.empty() && parsed.rows.empty())
        parsed.error = "the clipboard holds no rows of start, stop and drug";
    std::string drug;
    if (parsed.error.empty()) {
        const RowsDrug named = DrugOfRows(parsed.rows);
        parsed.error = named.error;
        // Rows that name no drug take the one the others name; the channel's own name is used only
        // if no row names any.
        drug = named.drug ? *named.drug : DrugKept(doc, channel);
    }
    if (!parsed.error.empty()) {
        doc.Ui().MessageBox(RefusalMessage(TimetableResult::Invalid) + " (" + parsed.error + ")",
                            "error", MessageButtons::Ok, MessageIcon::None);
        return refused(parsed.error);
    }
    // Rows with equal starts keep the clipboard's order. From here on parsed.rows must not be
    // reordered: rows is built from it index by index, and rowName relies on that. With row 1 at
    // 0:20 and row 2 at 0:05, index 0 is named "row 2".
    std::stable_sort(parsed.rows.begin(), parsed.rows.end(),
                     [](const PastedRow& a, const PastedRow& b) { return a.start < b.start; });
    std::vector<TimetableRow> rows;
    for (const PastedRow& row : parsed.rows)
        rows.push_back({FormatTime(row.start), FormatTime(row.stop)});
    // A refusal names the rows as the clipboard's text numbers them.
    const auto rowName = [&parsed](std::size_t i) {
        return "row " + std::to_string(parsed.rows[i].line);
    };
    TimetableFault fault;
    switch (StoreTimetableRows(doc, rows, std::vector<std::string>(rows.size(), drug), false,
                               rowName, &fault)) {
        case TimetableResult::Stored:
            break;
        case TimetableResult::Invalid:
            return refused(DescribeTimetableFault(fault, rowName));
        case TimetableResult::TooMany: {
            // Intervals already on this channel are left out: the total described is the other
            // channels' intervals plus the pasted rows.
            const auto others =
                std::count_if(doc.Intervals().begin(), doc.Intervals().end(),
                              [channel](const auto& unit) { return unit->m_nChannel != channel; });
            return refused(
                DescribeIntervalLimit(rows.size(), std::size_t(others) + rows.size(), "row"));
        }
    }
    // Reached only when the rows were stored; refusals have returned by now.
    doc.IntervalsEdited();
    return {true, "Pasted " + std::to_string(rows.size()) +
                      (rows.size() == 1 ? " interval on " : " intervals on ") + channelName};
}

// Does not copy anything: a caller that wants the text must take it with IntervalsAsText first, as
// the channel's intervals are gone afterwards.
bool CutIntervals(CExperimentDocument& doc) {
    const int channel = doc.CurrentChannel();
    const CExperimentEdit edit(doc, EditName("Cut", channel));
    const std::size_t before = doc.Intervals().size();
    doc.RemoveChannelIntervals(channel);
    // On an empty channel nothing was removed, so the edit ends without an undo step and no
    // notification is sent.
    if (doc.Intervals().size() == before) return false;
    doc.IntervalsEdited();
    return true;
}
