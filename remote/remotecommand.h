#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

// The commands a client gives over the control socket, one text command per
// request: "status", "open PATH", "mode manual|online|offline|hostmanual",
// "run", "pause", "stop", "download", "estimate", "mark TEXT".
enum class RemoteVerb { Status, Open, Mode, Run, Pause, Stop, Download, Estimate, Mark };

struct RemoteCommand {
    RemoteVerb verb = RemoteVerb::Status;
    // The path of "open", the text of "mark"; empty for the others.
    std::string argument;
    // The controller mode of "mode" (a ControllerMode); -1 for the others.
    int mode = -1;

    bool operator==(const RemoteCommand&) const = default;
};

// A request longer than this is refused unread.
constexpr std::size_t kMaxRemoteCommandBytes = 64 * 1024;

// Why a request was refused, as the reply's "error" says it.
struct RemoteCommandError {
    std::string message;
};

// Reads one request. Refused, with the reason: more than 64 KiB, bytes that
// are not UTF-8, control characters (other than spaces, tabs and line
// ends), an empty request, an unknown command, a missing or
// unexpected argument, an unknown mode.
std::variant<RemoteCommand, RemoteCommandError> ParseRemoteCommand(std::string_view request);
