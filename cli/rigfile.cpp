/*
 * Turns a rig's JSON text into a TransitRig, or into one line saying why it was refused.
 * ReadRigFile fetches the bytes, ParseRigFile parses them while a callback watches for repeated
 * keys, and RigOf chooses between explicit delays and tubing volumes before handing the numbers to
 * RigFromDelays or RigFromTubing. The helpers throw RigFileError without the file's name, and
 * ParseRigFile catches it and puts the name in front. ReadTransit joins the rig with the
 * compensate option for a command.
 */
#include "rigfile.h"

#include <nlohmann/json.hpp>

#include <set>
#include <stdexcept>

#include "jsonsyntax.h"
#include "standardstreams.h"

namespace {

using nlohmann::json;

// A rig file is a few lines; this bounds what a wrong path can make us read.
constexpr std::size_t kMaxRigBytes = 1024 * 1024;

// The top-level keys RigOf accepts; a key added to the format must be added here too, or a file
// that uses it is refused as unknown.
const std::set<std::string> kKeys = {"flow_ml_per_min", "shared_ul", "line_ul", "chamber_ul", "delay_s"};

// What is wrong with the file, without its name.
class RigFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Text from the file as JSON writes it: quoted, with control characters
// escaped so that the message stays on one line, and cut short.
std::string Quoted(const std::string& text) {
    constexpr std::size_t kShown = 40;
    // With replace, dump does not throw on bytes that are not valid UTF-8, as its default handler
    // would.
    const std::string quoted = json(text).dump(-1, ' ', false, json::error_handler_t::replace);
    return quoted.size() <= kShown ? quoted : quoted.substr(0, kShown) + "...\"";
}

// A value as a message names it: "the string \"2\"", "an array", "null".
std::string Described(const json& value) {
    switch (value.type()) {
        case json::value_t::string: return "the string " + Quoted(value.get<std::string>());
        case json::value_t::boolean: return value.dump();
        case json::value_t::null: return "null";
        case json::value_t::array: return "an array";
        case json::value_t::object: return "an object";
        default: return value.dump();
    }
}

// The key must be present: at throws a json exception for a missing one, and ParseRigFile catches
// only RigFileError around RigOf. Callers check with Require or contains first.
double Number(const json& root, const std::string& key) {
    const json& value = root.at(key);
    if (!value.is_number()) throw RigFileError(Quoted(key) + " must be a number, not " + Described(value));
    return value.get<double>();
}

std::optional<double> OptionalNumber(const json& root, const std::string& key) {
    // Only an absent key counts as not given; a null is present, so Number refuses it.
    if (!root.contains(key)) return std::nullopt;
    return Number(root, key);
}

// One number a channel, channel 1 first.
std::array<double, kTransitChannels> ChannelNumbers(const json& root, const std::string& key) {
    const json& value = root.at(key);
    const std::string wanted = Quoted(key) + " must be an array of " + std::to_string(kTransitChannels) +
                               " numbers, one a channel";
    if (!value.is_array()) throw RigFileError(wanted + ", not " + Described(value));
    // Checked before the loop, because indexing a const JSON array past its end is undefined.
    if (value.size() != std::size_t(kTransitChannels)) {
        throw RigFileError(wanted + ", not an array of " + std::to_string(value.size()));
    }
    std::array<double, kTransitChannels> numbers{};
    for (std::size_t c = 0; c < numbers.size(); ++c) {
        if (!value[c].is_number()) {
            throw RigFileError(Quoted(key) + ": channel " + std::to_string(c + 1) + " must be a number, not " +
                               Described(value[c]));
        }
        numbers[c] = value[c].get<double>();
    }
    return numbers;
}

void Require(const json& root, const std::string& key) {
    if (!root.contains(key)) throw RigFileError(Quoted(key) + " is missing");
}

// The flow rate and the shared volume belong to the whole rig: refused
// before the channels, so that the message names none.
void CheckFlow(double flowMlPerMin) {
    // Both volumes are passed as 0, so the flow rate is the only input that varies; the delay is
    // dropped and only a refusal matters.
    const Checked<int> delay = TransitDelayMs(flowMlPerMin, 0, 0);
    if (!delay.value) throw RigFileError(delay.error);
}

void CheckSharedVolume(double sharedUl) {
    if (sharedUl >= 0) return;
    // At a usable flow rate only the volume can be refused.
    throw RigFileError(TransitDelayMs(1, sharedUl, 0).error);
}

Checked<TransitRig> RigOf(const json& root) {
    if (!root.is_object()) throw RigFileError("the rig must be a JSON object, not " + Described(root));
    // Done before any key is required, so that a misspelling is named itself: "shard_ul" is
    // reported as unknown, not "shared_ul" as missing.
    for (const auto& item : root.items()) {
        if (!kKeys.count(item.key())) throw RigFileError("unknown key " + Quoted(item.key()));
    }
    if (root.contains("delay_s")) {
        for (const char* tubing : {"shared_ul", "line_ul"}) {
            if (root.contains(tubing)) {
                throw RigFileError(std::string("\"delay_s\" and ") + Quoted(tubing) +
                                   " cannot both be given: the delays, or the tubing they follow from");
            }
        }
        const auto seconds = ChannelNumbers(root, "delay_s");
        const std::optional<double> flow = OptionalNumber(root, "flow_ml_per_min");
        // An absent flow rate skips this check and is passed on as 0, whereas a 0 written in the
        // file is checked like any other number.
        if (flow) CheckFlow(*flow);
        return RigFromDelays(seconds, flow.value_or(0), OptionalNumber(root, "chamber_ul"));
    }
    // With no tubing key at all the message offers both forms. Once one is given, the loop below
    // names the first that is missing: {"shared_ul": 150} gives "flow_ml_per_min" is missing.
    if (!root.contains("shared_ul") && !root.contains("line_ul")) {
        throw RigFileError("neither \"delay_s\" nor the tubing (\"flow_ml_per_min\", \"shared_ul\", \"line_ul\") "
                           "is given");
    }
    for (const char* key : {"flow_ml_per_min", "shared_ul", "line_ul"}) Require(root, key);
    const double flow = Number(root, "flow_ml_per_min");
    TransitTubing tubing;
    tubing.sharedUl = Number(root, "shared_ul");
    tubing.lineUl = ChannelNumbers(root, "line_ul");
    CheckFlow(flow);
    CheckSharedVolume(tubing.sharedUl);
    return RigFromTubing(flow, tubing, OptionalNumber(root, "chamber_ul"));
}

}  // namespace

Checked<TransitRig> ParseRigFile(const std::string& name, const std::string& text) {
    // The parser keeps the last of a key given twice; a rig file that says
    // two things is refused instead.
    std::string twice;
    std::set<std::string> seen;
    const json::parser_callback_t keys = [&](int depth, json::parse_event_t event, json& parsed) {
        // Depth 1 is the keys of the outermost object. The insert comes before the test of twice,
        // so every such key is recorded, but only the first repeated one is kept for the message.
        if (event == json::parse_event_t::key && depth == 1 && !seen.insert(parsed.get<std::string>()).second &&
            twice.empty()) {
            twice = parsed.get<std::string>();
        }
        return true;
    };
    json root;
    try {
        root = json::parse(text, keys);
    } catch (const json::exception& e) {
        return {{}, JsonSyntaxMessage(name, text, e)};
    }
    try {
        // Thrown inside the try so that the handler below adds the name. A syntax error has
        // already returned by now, so it is reported in preference to a repeated key.
        if (!twice.empty()) throw RigFileError(Quoted(twice) + " is given twice");
        Checked<TransitRig> rig = RigOf(root);
        // RigFromDelays and RigFromTubing return their refusals as values, which the handler below
        // does not see, so the name is added here.
        if (!rig.value) rig.error = name + ": " + rig.error;
        return rig;
    } catch (const RigFileError& e) {
        return {{}, name + ": " + e.what()};
    }
}

Checked<TransitRig> ReadRigFile(const std::string& path) {
    std::string text, error;
    // ReadWhole's error already names the file, so it is passed on without a prefix.
    if (!ReadWhole(path, kMaxRigBytes, text, error)) return {{}, error};
    return ParseRigFile(path == kStandardStream ? "standard input" : path, text);
}

Checked<TransitSettings> ReadTransit(const TransitOptions& options, const std::string& experimentPath) {
    TransitSettings settings;
    settings.compensate = options.compensate;
    if (options.rigFile.empty()) return {settings, {}};
    // Whichever was read first would use up the stream and leave nothing for the other.
    if (options.rigFile == kStandardStream && experimentPath == kStandardStream) {
        return {{}, "the experiment and the rig cannot both be read from standard input"};
    }
    Checked<TransitRig> rig = ReadRigFile(options.rigFile);
    if (!rig.value) return {{}, rig.error};
    settings.rig = *rig.value;
    return {settings, {}};
}
