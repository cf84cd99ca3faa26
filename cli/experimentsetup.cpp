/*
 * Turns a JSON experiment, in either of two forms, into an ExperimentSetup, and stops at the first
 * thing wrong with a SetupError that names the place. Both forms pass through the same helpers for
 * times, channels and drug names, which change a value to what the program can hold and add a
 * warning. ParseExperimentSetup comes first; once an experiment has been built from its result,
 * CheckRebuilt compares the dump of that experiment with the one given. WhyTimetableRefused words
 * the reason when a channel's rows are turned down.
 */
#include "experimentsetup.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "model/experimentdocument.h"
#include "model/interval.h"
#include "model/timetable.h"
#include "model/timetext.h"
#include "platform/utf8.h"

namespace {

using nlohmann::json;

// The largest time the time control takes: 23:59:59.99.
constexpr long long kMaxTime = 86'399'990;

const char* const kSimpleKeys[] = {"experiment_time_ms", "channels"};
// This list and those for intervals, events and the image mirror what ExperimentToJson prints. A
// key missing here would make the program's own dump unreadable.
const char* const kDumpKeys[] = {"time_stamp", "experiment_time_ms", "intervals", "events",
                                 "download_image"};
const char* const kChannelKeys[] = {"channel", "drug", "intervals"};
const char* const kIntervalKeys[] = {"channel",    "start_ms", "stop_ms", "duration_ms", "start_tick",
                                     "stop_tick",  "f_start",  "f_stop",  "drug",        "drug_hex"};
const char* const kEventKeys[] = {"time_ms", "state", "time_bytes"};
const char* const kImageKeys[] = {"length", "event_count", "check_byte", "check_ok", "hex"};

// where: "" or a prefix ending in ": ".
template <std::size_t N>
void OnlyKeys(const json& object, const char* const (&allowed)[N], const std::string& where) {
    // An unknown key is refused rather than skipped, since a misspelt optional field would
    // otherwise be dropped without a word.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (std::none_of(std::begin(allowed), std::end(allowed),
                         [&it](const char* key) { return it.key() == key; })) {
            throw SetupError(where + "unknown key \"" + it.key() + "\"");
        }
    }
}

// Gives a null value for an absent key, so callers treat "left out" and an explicit null alike and
// need one test for both. The null is static, which keeps the returned reference valid; otherwise
// the reference points into object and lives no longer than it does.
const json& Member(const json& object, const char* key) {
    static const json missing;
    const auto it = object.find(key);
    return it == object.end() ? missing : *it;
}

// False for anything that is not an integer, including null and 5.0, so callers need no type test
// first. hi must not be negative, because it is converted to unsigned for the comparison.
bool IntegerIn(const json& value, long long lo, long long hi) {
    // Non-negative numbers parse as unsigned, and may be beyond long long.
    if (value.is_number_unsigned()) {
        // Comparing as unsigned keeps a number above the long long range large; read as long long
        // it could turn negative. A negative lo counts as 0 here, since an unsigned value cannot
        // be below that.
        const auto v = value.get<unsigned long long>();
        return v >= static_cast<unsigned long long>(std::max(lo, 0LL)) && v <= static_cast<unsigned long long>(hi);
    }
    return value.is_number_integer() && value.get<long long>() >= lo && value.get<long long>() <= hi;
}

// A time as typed into the time control: whole milliseconds within its
// range, taken to the hundredths it holds (with a warning when that changes it).
int TimeIn(const json& value, const std::string& where, const char* name,
           std::vector<std::string>& warnings) {
    // The type is tested apart from the range so that a missing value, a wrong type and a number
    // out of bounds each get their own message.
    if (!value.is_number_integer()) {
        throw SetupError(where + name + " must be a whole number of milliseconds" +
                         (value.is_null() ? " (it is missing)" : ", not " + value.dump()));
    }
    if (!IntegerIn(value, 0, kMaxTime)) {
        throw SetupError(where + name + " " + value.dump() +
                         " is out of range: 0 to 86399990 ms (23:59:59.99)");
    }
    // The range check above makes the conversion to int fit. The trip through the time text drops
    // what the text cannot show: 1230 comes back unchanged, while 1234 cannot and so adds a
    // warning.
    const int ms = value.get<int>();
    const int typed = ParseTime(FormatTime(ms));
    if (typed != ms) {
        warnings.push_back(where + name + " " + std::to_string(ms) + " ms taken as " +
                           std::to_string(typed) + " ms (the time control holds hundredths)");
    }
    return typed;
}

// The channel 1 to 8 as the index 0 to 7.
int ChannelIn(const json& value, const std::string& where) {
    // A missing channel is reported with the entry's position, as there is no channel number to
    // name it by.
    if (value.is_null()) throw SetupError(where + "no channel given (1 to 8)");
    if (!IntegerIn(value, 1, CExperimentDocument::kChannels)) {
        throw SetupError("channel " + value.dump() + ": channel must be 1 to 8");
    }
    return value.get<int>() - 1;
}

// The name as the interval stores it (at most 24 bytes, cut at a character
// boundary), with a warning when that is not the name given.
std::string StoredDrug(const std::string& given, const std::string& where,
                       std::vector<std::string>& warnings) {
    // A scratch interval does the cutting, so the length rule stays in CInterval alone. The result
    // is copied into a string before that interval goes out of scope.
    CInterval unit;
    unit.SetDrug(given);
    const std::string stored(unit.Drug());
    if (stored != given) {
        warnings.push_back(where + "drug \"" + DisplayText(given) + "\" stored as \"" +
                           DisplayText(stored) + "\" (at most " +
                           std::to_string(CInterval::kMaxDrugBytes) + " bytes)");
    }
    return stored;
}

// Takes upper and lower case digits; "4b43" gives the two bytes of "KC", and an empty string gives
// no bytes.
std::string HexBytes(const json& value, const std::string& where) {
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // A value that is not a string is replaced by one character. Its odd length keeps the loop
    // from running, so it ends in the same error as malformed hex.
    const std::string hex = value.is_string() ? value.get<std::string>() : std::string("?");
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size() && hex.size() % 2 == 0; i += 2) {
        const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) break;
        bytes += char(hi * 16 + lo);
    }
    // One test covers each way to fail: an odd length or a bad digit leaves fewer bytes than half
    // the text.
    if (bytes.size() * 2 != hex.size()) throw SetupError(where + "drug_hex must be a string of hex digit pairs");
    return bytes;
}

// Reads the simple form. Each channel may appear once, and the order of the list is kept in
// setup.channels because that is the order they are applied in.
void ParseChannels(const json& channels, ExperimentSetup& setup) {
    if (!channels.is_array()) throw SetupError("channels must be an array");
    std::array<bool, CExperimentDocument::kChannels> seen{};
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const json& entry = channels[i];
        const std::string at = "channels[" + std::to_string(i) + "]: ";
        if (!entry.is_object()) throw SetupError(at + "each channel must be an object");
        ChannelSetup ch;
        // The channel number is read before the keys are checked, so that later messages can name
        // the channel instead of its position in the array.
        ch.channel = ChannelIn(Member(entry, "channel"), at);
        const std::string name = "channel " + std::to_string(ch.channel + 1);
        OnlyKeys(entry, kChannelKeys, name + ": ");
        if (seen[std::size_t(ch.channel)]) throw SetupError(name + " is listed twice");
        seen[std::size_t(ch.channel)] = true;

        const json& drug = Member(entry, "drug");
        if (!drug.is_null() && !drug.is_string()) throw SetupError(name + ": drug must be a string");
        // A drug left out or null stays an empty name and gives no warning.
        if (drug.is_string()) ch.drug = StoredDrug(drug.get<std::string>(), name + ": ", setup.warnings);

        const json& intervals = Member(entry, "intervals");
        // Intervals must be given even when there are none: an empty list is a request to clear
        // the channel, and a forgotten key must not be taken for one.
        if (intervals.is_null()) {
            throw SetupError(name + ": \"intervals\" is missing (an empty list clears the channel)");
        }
        if (!intervals.is_array()) throw SetupError(name + ": intervals must be an array");
        for (std::size_t k = 0; k < intervals.size(); ++k) {
            const json& interval = intervals[k];
            const std::string where = name + ", interval " + std::to_string(k + 1) + ": ";
            if (!interval.is_array() || interval.size() != 2) {
                throw SetupError(where + "each interval must be [start_ms, stop_ms]");
            }
            // Braces evaluate their elements from left to right, so a warning about the start
            // comes before one about the stop. The order of the two times is not checked here.
            ch.intervals.push_back({TimeIn(interval[0], where, "start_ms", setup.warnings),
                                    TimeIn(interval[1], where, "stop_ms", setup.warnings), int(k + 1)});
        }
        setup.channels.push_back(std::move(ch));
    }
}

// The intervals of a dump, grouped by channel in the order the channels
// first appear.
void ParseIntervals(const json& intervals, ExperimentSetup& setup) {
    if (!intervals.is_array()) throw SetupError("intervals must be an array");
    for (std::size_t i = 0; i < intervals.size(); ++i) {
        const json& entry = intervals[i];
        const std::string at = "intervals[" + std::to_string(i) + "]: ";
        if (!entry.is_object()) throw SetupError(at + "each interval must be an object");
        const int channel = ChannelIn(Member(entry, "channel"), at);
        // With entries for channels 2, 1 and 2, the groups come out as 2 then 1, and the third
        // entry becomes interval 2 of channel 2.
        auto ch = std::find_if(setup.channels.begin(), setup.channels.end(),
                               [channel](const ChannelSetup& c) { return c.channel == channel; });
        // The iterator is taken again from insert, because growing the vector can invalidate the
        // old one.
        if (ch == setup.channels.end()) ch = setup.channels.insert(ch, ChannelSetup{channel, "", {}});
        const int number = int(ch->intervals.size()) + 1;
        const std::string where =
            "channel " + std::to_string(channel + 1) + ", interval " + std::to_string(number) + ": ";
        OnlyKeys(entry, kIntervalKeys, where);

        std::string drug;
        const json& text = Member(entry, "drug");
        if (!text.is_null() && !text.is_string()) throw SetupError(where + "drug must be a string");
        // When both are given the bytes win, and the text must be exactly what they display as, so
        // an edit to only one of them is caught. A null drug_hex counts as given and is refused.
        if (entry.contains("drug_hex")) {
            // The stored bytes, which need not be UTF-8; "drug" shows them.
            drug = HexBytes(entry["drug_hex"], where);
            if (text.is_string() && text.get<std::string>() != DisplayText(drug)) {
                throw SetupError(where + "drug and drug_hex disagree");
            }
        } else if (text.is_string()) {
            drug = text.get<std::string>();
        }
        // Names are cut before they are compared, so two long names that are stored alike count as
        // equal. An interval without a name counts as having an empty one and must match interval
        // 1 as well.
        drug = StoredDrug(drug, where, setup.warnings);
        if (number == 1) {
            ch->drug = drug;
        } else if (drug != ch->drug) {
            throw SetupError(where + "drug \"" + DisplayText(drug) + "\" differs from interval 1's \"" +
                             DisplayText(ch->drug) +
                             "\": the setup form gives all intervals of a channel one drug");
        }
        ch->intervals.push_back({TimeIn(Member(entry, "start_ms"), where, "start_ms", setup.warnings),
                                 TimeIn(Member(entry, "stop_ms"), where, "stop_ms", setup.warnings),
                                 number});
    }
}

// Checks only containers and key names of the derived parts; their values are left to
// CheckRebuilt, which has a built dump to compare them with. A part that is absent or null passes.
void CheckDumpShapes(const json& root) {
    const json& events = Member(root, "events");
    if (!events.is_null()) {
        if (!events.is_array()) throw SetupError("events must be an array");
        for (std::size_t i = 0; i < events.size(); ++i) {
            const std::string at = "events[" + std::to_string(i) + "]: ";
            if (!events[i].is_object()) throw SetupError(at + "each event must be an object");
            OnlyKeys(events[i], kEventKeys, at);
        }
    }
    const json& image = Member(root, "download_image");
    if (!image.is_null()) {
        if (!image.is_object()) throw SetupError("download_image must be an object");
        OnlyKeys(image, kImageKeys, "download_image: ");
    }
}

}  // namespace

ExperimentSetup ParseExperimentSetup(const json& root) {
    if (!root.is_object()) throw SetupError("the experiment must be a JSON object");
    // The presence of "channels" alone picks the form, even if its value is null. Input holding
    // both "channels" and "intervals" is therefore refused, with "intervals" as the unknown key.
    const bool simple = root.contains("channels");
    if (simple) {
        OnlyKeys(root, kSimpleKeys, "");
    } else {
        OnlyKeys(root, kDumpKeys, "");
    }
    ExperimentSetup setup;
    setup.experimentTime = TimeIn(Member(root, "experiment_time_ms"), "", "experiment_time_ms", setup.warnings);
    if (simple) {
        ParseChannels(root["channels"], setup);
        return setup;
    }

    const json& stamp = Member(root, "time_stamp");
    if (!stamp.is_null()) {
        // Negative stamps are accepted. An unsigned value above INT64_MAX is refused because the
        // conversion below would change it.
        if (!stamp.is_number_integer() || (stamp.is_number_unsigned() && stamp.get<std::uint64_t>() > INT64_MAX)) {
            throw SetupError("time_stamp must be a whole number");
        }
        setup.timeStamp = stamp.get<std::int64_t>();
    }
    if (root.contains("intervals")) ParseIntervals(root["intervals"], setup);
    CheckDumpShapes(root);
    // Kept only for the dump form and only after the checks above, which CheckRebuilt relies on
    // when it reads channels without testing them. For the simple form it stays empty and
    // CheckRebuilt returns at once.
    setup.expectedDump = root;
    return setup;
}

// Tries the timetable rules first and the limit on intervals second. If neither explains the
// refusal, the result is just the channel's name.
std::string WhyTimetableRefused(const ChannelSetup& channel, int experimentTime, int otherUnits) {
    const std::string name = "channel " + std::to_string(channel.channel + 1);
    // The form checks the rows sorted by start.
    std::vector<IntervalSetup> rows = channel.intervals;
    // The sort is stable, so rows with equal starts keep their input order. Given 3000-4000 and
    // then 1000-2000, sorted row 0 is the input's interval 2, and the message names it by that
    // number.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const IntervalSetup& a, const IntervalSetup& b) { return a.start < b.start; });
    std::vector<TimetableRow> typed;
    for (const IntervalSetup& row : rows) typed.push_back({FormatTime(row.start), FormatTime(row.stop)});
    const TimetableFault fault = FindTimetableFault(typed, experimentTime, false);
    if (fault.rule != TimetableFault::Rule::None) {
        // Intervals are named by their place in the input, not in the sorted rows.
        return name + ", " + DescribeTimetableFault(fault, [&rows](std::size_t i) {
                   return "interval " + std::to_string(rows[i].number);
               });
    }
    // The limit holds for the whole experiment, so the other channels' intervals count too.
    const std::size_t total = std::size_t(otherUnits) + rows.size();
    if (total > std::size_t(CExperimentDocument::kMaxIntervals)) {
        return name + ": " + DescribeIntervalLimit(rows.size(), total, "interval");
    }
    return name;
}

// Compares position by position, so the order of the intervals matters as well as their values.
void CheckRebuilt(const ExperimentSetup& setup, const json& builtDump) {
    if (!setup.expectedDump) return;
    const json& expected = *setup.expectedDump;
    const json& given = Member(expected, "intervals");
    const json& made = builtDump["intervals"];
    std::array<int, CExperimentDocument::kChannels> seen{};
    for (std::size_t i = 0; i < given.size() && i < made.size(); ++i) {
        const int channel = given[i]["channel"].get<int>() - 1;
        // Counts within each channel just as ParseIntervals did, so number - 1 is this entry's
        // index in its channel's list and the search below finds a match.
        const int number = ++seen[std::size_t(channel)];
        const std::string where =
            "channel " + std::to_string(channel + 1) + ", interval " + std::to_string(number) + ": ";
        const auto ch = std::find_if(setup.channels.begin(), setup.channels.end(),
                                     [channel](const ChannelSetup& c) { return c.channel == channel; });
        // The start is taken from the setup, not from the input, so a time already changed to
        // hundredths with a warning is not refused here. Given channels 1, 2, 1 and built 1, 1, 2,
        // the second position fails: it expects channel 2 and finds 1.
        const int start = ch->intervals[std::size_t(number - 1)].start;
        if (made[i]["channel"] != channel + 1 || made[i]["start_ms"] != start) {
            throw SetupError(where + "cannot be rebuilt in this place: the setup form keeps each "
                                     "channel's intervals together, in start order");
        }
        for (const char* key : {"duration_ms", "start_tick", "stop_tick", "f_start", "f_stop"}) {
            // Derived fields are optional one by one: those left out pass, those given must be
            // equal.
            if (!given[i].contains(key) || given[i][key] == made[i][key]) continue;
            // Of these five keys only f_start and f_stop begin with f, and they get the extra
            // explanation.
            const bool fraction = key[0] == 'f';
            throw SetupError(where + key + " " + given[i][key].dump() + " is not what the setup form makes (" +
                             made[i][key].dump() + ")" +
                             (fraction ? ": an interval drawn on the time line cannot be rebuilt" : ""));
        }
    }
    const json& events = Member(expected, "events");
    // Compared as a whole; the message offers leaving them out, since an absent part is not
    // compared.
    if (!events.is_null() && events != builtDump["events"]) {
        throw SetupError("events: not those the intervals compile to; leave \"events\" out to compile them afresh");
    }
    const json& image = Member(expected, "download_image");
    if (!image.is_null() && image != builtDump["download_image"]) {
        throw SetupError(
            "download_image: not the one the intervals compile to; leave \"download_image\" out to "
            "compile it afresh");
    }
}
