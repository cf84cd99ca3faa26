/*
 * Turns the bytes of one client request into a checked RemoteCommand, or into a refusal whose text
 * can be sent back. ParseRemoteRequest picks the plain text form or the JSON form by the first
 * character that is not whitespace, and both end in ParseRemoteCommand, so a command obeys the
 * same rules either way. Size and encoding are tested before anything is split or parsed. The
 * functions keep no state and carry nothing out; a new verb needs a row in kVerbs, a new mode one
 * in kModes.
 */
#include "remote/remotecommand.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>

#include "device/reports.h"
#include "platform/utf8.h"

namespace {

// Taken off the ends of a request, so that a line sent with its line end reads as the line.
constexpr std::string_view kSpaces = " \t\r\n";
// Between a command and its argument.
constexpr std::string_view kSeparators = " \t";

// The result is a view into text, so it lasts only as long as the caller's buffer.
std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kSpaces);
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(kSpaces);
    return text.substr(first, last - first + 1);
}

bool HasControlCharacters(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // char may be signed, and then the bytes of a non-ASCII character would be negative and
        // pass for control characters. As unsigned values they are 0x80 or more and are accepted.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

struct VerbName {
    std::string_view name;
    RemoteVerb verb;
    // Works both ways: true makes an argument compulsory, false forbids one.
    bool takesArgument;
};

constexpr std::array kVerbs = {
    VerbName{"status", RemoteVerb::Status, false},     VerbName{"open", RemoteVerb::Open, true},
    VerbName{"mode", RemoteVerb::Mode, true},          VerbName{"run", RemoteVerb::Run, false},
    VerbName{"pause", RemoteVerb::Pause, false},       VerbName{"stop", RemoteVerb::Stop, false},
    VerbName{"download", RemoteVerb::Download, false}, VerbName{"estimate", RemoteVerb::Estimate, false},
    VerbName{"mark", RemoteVerb::Mark, true},
};

constexpr std::array<std::pair<std::string_view, int>, 4> kModes = {{
    {"manual", MODE_MANUAL},
    {"online", MODE_ONLINE},
    {"offline", MODE_OFFLINE},
    {"hostmanual", MODE_HOSTMANUAL},
}};

RemoteCommandError Refused(std::string message) { return {std::move(message)}; }

}  // namespace

std::variant<RemoteCommand, RemoteCommandError> ParseRemoteCommand(std::string_view request) {
    if (request.size() > kMaxRemoteCommandBytes) {
        return Refused("command too long: " + std::to_string(request.size()) + " bytes, at most " +
                       std::to_string(kMaxRemoteCommandBytes));
    }
    // Later refusals quote parts of the request, and a JSON reply can hold only valid UTF-8.
    if (!IsValidUtf8(request)) return Refused("command is not UTF-8 text");
    const std::string_view text = Trimmed(request);
    if (text.empty()) return Refused("empty command");

    const std::size_t gap = text.find_first_of(kSeparators);
    const std::string_view name = text.substr(0, gap);
    std::string_view argument;
    // text is trimmed, so something other than a separator follows the gap and the search cannot
    // fail. In "open  /a b" the gap is at 4 and the argument starts at 6; only the first run of
    // separators splits, so the space inside "/a b" stays.
    if (gap != std::string_view::npos) argument = text.substr(text.find_first_not_of(kSeparators, gap));
    if (name == "mark" && HasControlCharacters(argument)) {
        return Refused("mark: the text has control characters (a tab, a line break or another): a mark is one line");
    }
    // A line end is not a separator, so "run\nstop" is one name with a control character in it and
    // is refused here, not read as two commands.
    if (HasControlCharacters(name) || HasControlCharacters(argument)) return Refused("command has control characters");
    for (const VerbName& verb : kVerbs) {
        if (verb.name != name) continue;
        if (verb.takesArgument && argument.empty()) return Refused(std::string(name) + ": argument missing");
        if (!verb.takesArgument && !argument.empty()) return Refused(std::string(name) + " takes no argument");
        RemoteCommand command;
        command.verb = verb.verb;
        // Only a mode has its argument translated to a number; for the other verbs it is handed on
        // as text, empty where none is allowed.
        if (verb.verb != RemoteVerb::Mode) {
            command.argument = std::string(argument);
            return command;
        }
        for (const auto& [modeName, mode] : kModes) {
            if (modeName == argument) {
                command.mode = mode;
                return command;
            }
        }
        return Refused("unknown mode \"" + std::string(argument) + "\": manual, online, offline or hostmanual");
    }
    // A long name is not echoed back: the reply stays short.
    if (name.size() > 64) return Refused("unknown command");
    return Refused("unknown command \"" + std::string(name) + "\"");
}

namespace {

using nlohmann::json;

constexpr std::string_view kCommandKey = "command";
constexpr std::string_view kDeadlineKey = "deadline_ms";

std::variant<RemoteRequest, RemoteCommandError> ParseJsonRequest(std::string_view request) {
    json object;
    try {
        object = json::parse(request);
    } catch (const json::parse_error& error) {
        return Refused("request is not valid JSON: error at byte " + std::to_string(error.byte));
    }
    if (!object.is_object()) return Refused("request is not a JSON object");
    // Refusing unknown keys keeps a misspelt "deadline_ms" from passing silently as a request
    // without a deadline.
    for (const auto& [key, value] : object.items()) {
        if (key != kCommandKey && key != kDeadlineKey) {
            // A long key is not echoed back: the reply stays short.
            const std::string shown = key.size() > 64 ? std::string() : " \"" + key + "\"";
            return Refused("unknown key" + shown + " in the request: \"command\" and \"deadline_ms\" only");
        }
    }
    const auto command = object.find(kCommandKey);
    if (command == object.end() || !command->is_string()) return Refused("\"command\" must be a text command");

    RemoteRequest parsed;
    if (const auto deadline = object.find(kDeadlineKey); deadline != object.end()) {
        // Every integer written without a sign is read as unsigned.
        const bool valid = deadline->is_number_unsigned() && deadline->get<std::uint64_t>() >= 1 &&
                           deadline->get<std::uint64_t>() <= std::uint64_t(kMaxRemoteDeadline.count());
        // The type is tested first, so -5, 5.0 and "5" fail before any number is read. 0 fails the
        // lower bound, and 86400000, a full day, is the largest value accepted.
        if (!valid) {
            return Refused("\"deadline_ms\" must be a positive integer of at most " +
                           std::to_string(kMaxRemoteDeadline.count()));
        }
        parsed.deadline = std::chrono::milliseconds(deadline->get<std::int64_t>());
    }
    // JSON escapes are decoded by now, so a line break written as an escape meets the control
    // character check like a real one. The temporary string may end with this statement because
    // the result holds its own copies.
    auto read = ParseRemoteCommand(command->get<std::string>());
    if (auto* refused = std::get_if<RemoteCommandError>(&read)) return std::move(*refused);
    parsed.command = std::move(std::get<RemoteCommand>(read));
    return parsed;
}

}  // namespace

// Two pairs that each begin with a string make nlohmann build an object, not an array of arrays.
json RefusedReply(const std::string& why) { return {{"ok", false}, {"error", why}}; }

std::variant<RemoteRequest, RemoteCommandError> ParseRemoteRequest(std::string_view request) {
    // std::get throws when the variant holds the other type, so this condition must stay within
    // what ParseRemoteCommand refuses: a check added here alone would raise an exception instead
    // of giving a refusal.
    if (request.size() > kMaxRemoteCommandBytes || !IsValidUtf8(request)) {
        // Refused as a text command is, with the same words.
        return std::get<RemoteCommandError>(ParseRemoteCommand(request));
    }
    const std::size_t first = request.find_first_not_of(kSpaces);
    // No command begins with a brace.
    if (first != std::string_view::npos && request[first] == '{') return ParseJsonRequest(request);
    auto read = ParseRemoteCommand(request);
    if (auto* refused = std::get_if<RemoteCommandError>(&read)) return std::move(*refused);
    return RemoteRequest{std::move(std::get<RemoteCommand>(read)), std::nullopt};
}
