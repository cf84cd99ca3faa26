#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the valves are set to when a run is stopped: left as they are (the
// controller keeps its last state), all closed, or only one channel open
// (a wash line). Written as "leave", "close-all" or "channel:N" (N 1 to 8)
// in the settings and on the command line.
struct StopState {
    enum class Kind { Leave, CloseAll, OpenChannel };
    Kind kind = Kind::Leave;
    int channel = 0;  // 1 to 8, for OpenChannel

    // The valve-state byte to send after a stop; none for Leave.
    std::optional<std::uint8_t> Valves() const;

    static StopState Leave() { return {}; }
    static StopState CloseAll() { return {Kind::CloseAll, 0}; }
    static StopState OpenChannel(int channel) { return {Kind::OpenChannel, channel}; }

    bool operator==(const StopState&) const = default;
};

// "leave", "close-all", "channel:N"; none for anything else.
std::optional<StopState> ParseStopState(std::string_view text);
std::string FormatStopState(const StopState& state);
