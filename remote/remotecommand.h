#pragma once

#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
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
// The longest time a client may give itself for a command to begin: a day.
constexpr std::chrono::milliseconds kMaxRemoteDeadline{24 * 60 * 60 * 1000};

// Why a request was refused, as the reply's "error" says it.
struct RemoteCommandError {
    std::string message;
};

// Reads one text command. Refused, with the reason: more than 64 KiB, bytes
// that are not UTF-8, control characters (spaces, tabs and line ends only
// around the command, a space or tab between it and its argument), an empty
// request, an unknown command, a missing or unexpected argument, an unknown mode.
std::variant<RemoteCommand, RemoteCommandError> ParseRemoteCommand(std::string_view request);

// The reply to a refused command: {"ok": false, "error": why}.
nlohmann::json RefusedReply(const std::string& why);

// One request as a client sends it: the command, and how long the client
// waits for it to begin when it says so.
struct RemoteRequest {
    RemoteCommand command;
    std::optional<std::chrono::milliseconds> deadline;  // none: the server's own
};

// Reads a request: a text command as ParseRemoteCommand reads it, or a JSON
// object {"command": "open /x.kdx", "deadline_ms": 5000} whose deadline_ms
// (optional) is a positive integer of at most a day. An object that is not
// valid JSON, lacks its command, has a key of another name or a value of
// another kind is refused with the reason.
std::variant<RemoteRequest, RemoteCommandError> ParseRemoteRequest(std::string_view request);
