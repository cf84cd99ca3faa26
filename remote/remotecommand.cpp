#include "remote/remotecommand.h"

#include <array>
#include <utility>

#include "device/reports.h"
#include "platform/utf8.h"

namespace {

constexpr std::string_view kSpaces = " \t\r\n";

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kSpaces);
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(kSpaces);
    return text.substr(first, last - first + 1);
}

struct VerbName {
    std::string_view name;
    RemoteVerb verb;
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
    if (!IsValidUtf8(request)) return Refused("command is not UTF-8 text");
    for (const char c : request) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && kSpaces.find(c) == std::string_view::npos) || byte == 0x7f) {
            return Refused("command has control characters");
        }
    }
    const std::string_view text = Trimmed(request);
    if (text.empty()) return Refused("empty command");

    const std::size_t space = text.find_first_of(kSpaces);
    const std::string_view name = text.substr(0, space);
    const std::string_view argument = space == std::string_view::npos ? std::string_view{}
                                                                       : Trimmed(text.substr(space));
    for (const VerbName& verb : kVerbs) {
        if (verb.name != name) continue;
        if (verb.takesArgument && argument.empty()) return Refused(std::string(name) + ": argument missing");
        if (!verb.takesArgument && !argument.empty()) return Refused(std::string(name) + " takes no argument");
        RemoteCommand command;
        command.verb = verb.verb;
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
