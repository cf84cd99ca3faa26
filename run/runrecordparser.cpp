/*
 * Reads the text of a run record back into a RunRecord, or gives the first fault found with its
 * line number and no record at all. ParseRunRecord checks the title line, then loops: ReadCsvLine
 * cuts one line into fields and RecordBuilder::Take sends it by its first field to the check for
 * that kind. The builder carries what later lines depend on: the header names already seen,
 * whether the run's lines have begun, and the first error. Finish must come after the last line,
 * since only then can a missing header line be told.
 */
#include "run/runrecordparser.h"

#include <charconv>
#include <climits>
#include <set>

namespace {

// Field 0 is the line's kind, 1 the tick, 2 the offset, 3 the state, 4 to 11 the eight channels
// and 12 the detail. The ranges given to Empty below are written as plain numbers from this
// layout, so they must change along with it.
constexpr std::size_t kFields = 13;
constexpr std::size_t kDetail = 12;
constexpr std::size_t kFirstChannel = 4;

// The header lines every record has, before its run's lines.
const char* const kRequiredHeader[] = {"run_id",          "experiment", "checksum",
                                       "unsaved_changes", "wall_start", "monotonic_start"};

// The fields of one line, RFC 4180 quoting; the first fault is kept in error.
struct CsvLine {
    // The line where this one starts. A quoted line break moves the caller's count on but not
    // this: a line that starts at 14 and holds one break keeps 14, and the next one starts at 16.
    int number = 0;
    std::vector<std::string> fields;
    std::string error;
};

// Reads the line that starts at from (a quoted field may hold line breaks)
// and moves from past its line break.
CsvLine ReadCsvLine(std::string_view text, std::size_t& from, int& lineNumber) {
    CsvLine line;
    line.number = lineNumber;
    line.fields.emplace_back();
    bool quoted = false;
    bool wasQuoted = false;  // the current field was quoted and has closed
    while (from < text.size()) {
        const char c = text[from++];
        if (quoted) {
            // A doubled quote inside a quoted field stands for one quote, so the next character is
            // looked at before the field is taken as closed.
            if (c == '"' && from < text.size() && text[from] == '"') {
                line.fields.back() += '"';
                ++from;
            } else if (c == '"') {
                quoted = false;
                wasQuoted = true;
            } else {
                if (c == '\n') ++lineNumber;
                line.fields.back() += c;
            }
        } else if (c == '\n') {
            ++lineNumber;
            return line;
        } else if (c == ',') {
            line.fields.emplace_back();
            wasQuoted = false;
        } else if (wasQuoted) {
            line.error = "text after a quoted field";
            return line;
        } else if (c == '"' && line.fields.back().empty()) {
            quoted = true;
        } else if (c == '"') {
            line.error = "a quote inside a field that is not quoted";
            return line;
        } else {
            line.fields.back() += c;
        }
    }
    // Leaving the loop means the text ended before a line break. That is an error even when the
    // fields look whole, because a number at the end of a cut line could have lost digits
    // unnoticed.
    line.error = quoted ? "a quoted field never closes" : "cut short: no line break at its end";
    return line;
}

// The whole text must be the number: "12x" fails because from_chars stops before its end. A number
// outside least to most has already been stored in value when this returns false, so callers use
// value only after true.
bool ParseInteger(const std::string& text, std::int64_t& value, std::int64_t least,
                  std::int64_t most) {
    if (text.empty() || text[0] == '+') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= least &&
           value <= most;
}

// Seconds with up to six decimals, not negative, as whole microseconds.
bool ParseSecondsUs(const std::string& text, std::int64_t& us) {
    const std::size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    // The limit of six digits also keeps the padding below valid: 6 - fraction.size() is unsigned
    // and would wrap round for a longer fraction.
    if (dot != std::string::npos && (fraction.empty() || fraction.size() > 6)) return false;
    for (char c : fraction) {
        if (c < '0' || c > '9') return false;
    }
    std::int64_t seconds = 0;
    // Keeps the product below in range: 1e9 seconds are 1e15 microseconds, well within 64 bits.
    constexpr std::int64_t kLongest = 1'000'000'000;  // far beyond any delay or run
    if (!ParseInteger(whole, seconds, 0, kLongest)) return false;
    // Padding on the right turns the decimals into microseconds: "0.5" gives "500000", and "15.00"
    // gives 15 * 1000000 + 0. With no dot the fraction becomes "000000".
    fraction.append(6 - fraction.size(), '0');
    us = seconds * 1'000'000 + std::stoll(fraction);
    return true;
}

// Compares with the text the record is written with, so the wording lives in StateReasonText
// alone. A new StateReason must be added to this list too, or its lines are refused.
std::optional<StateReason> ParseReason(const std::string& text) {
    for (StateReason why : {StateReason::RunStart, StateReason::Event, StateReason::AfterStop}) {
        if (text == StateReasonText(why)) return why;
    }
    return std::nullopt;
}

// Works like ParseReason: an ending missing from this list makes the whole record unreadable.
std::optional<RunEnd> ParseRunEnd(const std::string& text) {
    for (RunEnd how :
         {RunEnd::ReachedEnd, RunEnd::Stopped, RunEnd::ControllerLost, RunEnd::Closed}) {
        if (text == RunEndText(how)) return how;
    }
    return std::nullopt;
}

// An empty checksum is accepted, as the record has none when the experiment is in no readable
// file. Otherwise it is exactly 71 characters, and capital hex digits are refused.
bool IsChecksum(const std::string& text) {
    const std::string prefix = "sha256:";
    if (text.empty()) return true;
    if (text.size() != prefix.size() + 64 || text.compare(0, prefix.size(), prefix) != 0)
        return false;
    return text.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos;
}

// Builds the record line by line; the first fault sticks.
class RecordBuilder {
public:
    std::string error;
    RunRecord record;

    // The field count is checked first because the handlers index up to field 12 without looking.
    // A first field that names none of the run's lines goes to Header, which refuses the names it
    // doesn't know.
    void Take(const CsvLine& line) {
        m_line = line.number;
        const std::vector<std::string>& f = line.fields;
        if (f.size() != kFields) return Fail(std::to_string(f.size()) + " fields, not 13");
        const std::string& kind = f[0];
        if (kind == "state") return State(f);
        if (kind == "mark") return Mark(f);
        if (kind == "controller") return Controller(f);
        if (kind == "end") return End(f);
        return Header(f);
    }

    // The whole text has been read.
    void Finish(int lastLine) {
        if (!error.empty()) return;
        // A missing header line is reported where the header stopped: at the first line of the
        // run, or at the last line read when no run line came.
        m_line = m_runStarted ? m_firstRunLine : lastLine;
        for (const char* name : kRequiredHeader) {
            if (!m_seen.count(name))
                return Fail(std::string("the header has no ") + name + " line");
        }
    }

private:
    // Later faults are dropped, so the error names the earliest one. It uses m_line, which must be
    // set before any check runs.
    void Fail(const std::string& why) {
        if (error.empty()) error = "line " + std::to_string(m_line) + ": " + why;
    }

    // Both ends are included, counting from 0, while the message counts from 1 as a reader of the
    // file would.
    bool Empty(const std::vector<std::string>& f, std::size_t first, std::size_t last) {
        for (std::size_t i = first; i <= last; ++i) {
            if (!f[i].empty()) {
                Fail("field " + std::to_string(i + 1) + " of a " + f[0] + " line should be empty");
                return false;
            }
        }
        return true;
    }

    // Tick and offset, the fields every line of the run begins with.
    bool RunLine(const std::vector<std::string>& f, int& tick, std::int64_t& offsetUs) {
        // Set before the checks below, so that any run line closes the header, whichever kind
        // comes first.
        if (!m_runStarted) m_firstRunLine = m_line;
        m_runStarted = true;
        std::int64_t t = 0;
        if (!ParseInteger(f[1], t, 0, INT_MAX)) {
            Fail("tick \"" + f[1] + "\" is not a whole number from 0");
            return false;
        }
        tick = int(t);
        // Any 64-bit value is taken, also a negative one: only the tick has to start from 0.
        // Neither is compared with the line before.
        if (!ParseInteger(f[2], offsetUs, INT64_MIN, INT64_MAX)) {
            Fail("offset_us \"" + f[2] + "\" is not a whole number");
            return false;
        }
        return true;
    }

    void State(const std::vector<std::string>& f) {
        RunRecord::State state;
        state.line = m_line;
        if (!RunLine(f, state.tick, state.offsetUs)) return;
        std::int64_t byte = 0;
        const std::string& hex = f[3];
        if (hex.size() != 4 || hex.compare(0, 2, "0x") != 0 ||
            std::from_chars(hex.data() + 2, hex.data() + 4, byte, 16).ptr != hex.data() + 4) {
            return Fail("state \"" + hex + "\" is not a byte as 0xHH");
        }
        state.state = std::uint8_t(byte);
        // The channel columns repeat the state byte, with ch1 as bit 0. For 0x12 bits 1 and 4 are
        // set, so ch2 and ch5 must read 1 and the other six 0.
        for (std::size_t c = 0; c < 8; ++c) {
            const std::string expected = (state.state >> c) & 1 ? "1" : "0";
            if (f[kFirstChannel + c] != expected) {
                return Fail("ch" + std::to_string(c + 1) + " \"" + f[kFirstChannel + c] +
                            "\" disagrees with state " + hex);
            }
        }
        std::string_view reason = f[kDetail];
        // The suffix comes off before the reason is looked up, because ParseReason matches the
        // whole text: "run start (valves were unknown)" becomes "run start" with the flag set.
        state.valvesUnknownBefore = reason.ends_with(kValvesUnknownBefore);
        if (state.valvesUnknownBefore) reason.remove_suffix(kValvesUnknownBefore.size());
        const std::optional<StateReason> why = ParseReason(std::string(reason));
        if (!why) return Fail("\"" + f[kDetail] + "\" is no reason for a state line");
        state.why = *why;
        // Added only once every field has passed, and in the order of the file.
        record.states.push_back(state);
    }

    // The line is checked for its form but nothing of it is put in the record, and its text may be
    // anything.
    void Mark(const std::vector<std::string>& f) {
        int tick = 0;
        std::int64_t offsetUs = 0;
        if (RunLine(f, tick, offsetUs)) Empty(f, 3, 11);
    }

    void Controller(const std::vector<std::string>& f) {
        RunRecord::Answering answering;
        answering.line = m_line;
        if (!RunLine(f, answering.tick, answering.offsetUs) || !Empty(f, 3, 11)) return;
        if (f[kDetail] != "answering" && f[kDetail] != "not answering") {
            return Fail("\"" + f[kDetail] + "\" is neither answering nor not answering");
        }
        answering.answering = f[kDetail] == "answering";
        record.answering.push_back(answering);
    }

    void End(const std::vector<std::string>& f) {
        RunRecord::End end;
        end.line = m_line;
        if (!RunLine(f, end.tick, end.offsetUs) || !Empty(f, 3, 11)) return;
        // Only a second end line is refused. State lines may still follow the first, as the one
        // after a stop does, and a record without an end line is accepted with end left unset.
        if (record.end)
            return Fail("a second end line (the first is line " + std::to_string(record.end->line) +
                        ")");
        const std::optional<RunEnd> how = ParseRunEnd(f[kDetail]);
        if (!how) return Fail("\"" + f[kDetail] + "\" is no way for a run to end");
        end.how = *how;
        record.end = end;
    }

    void Header(const std::vector<std::string>& f) {
        const std::string& kind = f[0];
        const std::string& detail = f[kDetail];
        if (m_runStarted) return Fail("header line " + kind + " after the run's lines");
        // The name is remembered before its value is checked, and Finish looks in the same set for
        // the required ones. The transit and pre-roll lines are not among those, so without them
        // the record keeps its initial values.
        if (!m_seen.insert(kind).second) return Fail("a second " + kind + " line");
        if (kind == "transit_delay_s") return TransitDelays(f);
        if (!Empty(f, 1, 11)) return;
        if (kind == "run_id") {
            record.runId = detail;
        } else if (kind == "experiment") {
            record.experiment = detail;
        } else if (kind == "checksum") {
            if (!IsChecksum(detail))
                return Fail("checksum \"" + detail + "\" is not sha256: and 64 hex digits");
            record.checksum = detail;
        } else if (kind == "unsaved_changes" || kind == "transit_compensated") {
            if (detail != "yes" && detail != "no")
                return Fail(kind + " \"" + detail + "\" is neither yes nor no");
            (kind == "unsaved_changes" ? record.unsavedChanges : record.compensated) =
                detail == "yes";
        } else if (kind == "wall_start") {
            if (detail.empty()) return Fail("wall_start is empty");
            record.wallStart = detail;
        } else if (kind == "monotonic_start") {
            // Checked as digits, a dot and at least one more digit, but kept as text, so none of
            // its decimals are lost: 12345.678901234 has nine, more than ParseSecondsUs takes.
            const std::size_t dot = detail.find('.');
            std::int64_t part = 0;
            if (dot == std::string::npos ||
                !ParseInteger(detail.substr(0, dot), part, 0, INT64_MAX) ||
                detail.find_first_not_of("0123456789", dot + 1) != std::string::npos ||
                dot + 1 == detail.size()) {
                return Fail("monotonic_start \"" + detail + "\" is not seconds with decimals");
            }
            record.monotonicStart = detail;
        } else if (kind == "pre_roll_s") {
            if (!ParseSecondsUs(detail, record.preRollUs))
                return Fail("pre_roll_s \"" + detail + "\" is no time");
        } else {
            Fail("\"" + kind + "\" is no line of a run record");
        }
    }

    // The one header line whose values stand in the channel columns, so here it is the detail that
    // must be empty.
    void TransitDelays(const std::vector<std::string>& f) {
        if (!Empty(f, 1, 3) || !Empty(f, kDetail, kDetail)) return;
        for (std::size_t c = 0; c < 8; ++c) {
            if (!ParseSecondsUs(f[kFirstChannel + c], record.transitDelayUs[c])) {
                return Fail("ch" + std::to_string(c + 1) + "'s transit delay \"" +
                            f[kFirstChannel + c] + "\" is no time");
            }
        }
    }

    int m_line = 0;
    bool m_runStarted = false;
    int m_firstRunLine = 0;
    std::set<std::string> m_seen;
};

}  // namespace

// Needs the line break right after the title, so a longer title or a carriage return there is
// refused. The strict size comparison makes the last index valid.
bool StartsLikeRunRecord(std::string_view text) {
    return text.size() > kRunRecordHeaderLine.size() &&
           text.substr(0, kRunRecordHeaderLine.size()) == kRunRecordHeaderLine &&
           text[kRunRecordHeaderLine.size()] == '\n';
}

RunRecordReading ParseRunRecord(std::string_view text) {
    if (!StartsLikeRunRecord(text)) {
        return {std::nullopt, "line 1: not a run record (it does not begin with \"" +
                                  std::string(kRunRecordHeaderLine) + "\")"};
    }
    std::size_t from = kRunRecordHeaderLine.size() + 1;
    int lineNumber = 2;
    RecordBuilder builder;
    while (from < text.size() && builder.error.empty()) {
        const CsvLine line = ReadCsvLine(text, from, lineNumber);
        if (!line.error.empty())
            return {std::nullopt, "line " + std::to_string(line.number) + ": " + line.error};
        builder.Take(line);
    }
    builder.Finish(lineNumber - 1);
    if (!builder.error.empty()) return {std::nullopt, builder.error};
    return {std::move(builder.record), {}};
}
