/*
 * Converts a stop choice to and from its text, and to the valve byte for it. Parsing is exact and
 * case-sensitive; a channel from 1 to 8 survives formatting and parsing unchanged.
 */
#include "run/stopstate.h"

#include <charconv>

std::optional<std::uint8_t> StopState::Valves() const {
    switch (kind) {
        case Kind::Leave: return std::nullopt;
        case Kind::CloseAll: return std::uint8_t(0);
        // Channel 1 is the lowest bit: channel 3 gives 1 << 2, the byte 4. The channel must
        // already be 1 to 8.
        case Kind::OpenChannel: return std::uint8_t(1u << (channel - 1));
    }
    return std::nullopt;
}

std::optional<StopState> ParseStopState(std::string_view text) {
    if (text == "leave") return StopState::Leave();
    if (text == "close-all") return StopState::CloseAll();
    constexpr std::string_view kChannel = "channel:";
    if (!text.starts_with(kChannel)) return std::nullopt;
    const std::string_view digits = text.substr(kChannel.size());
    int channel = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), channel);
    // Comparing end refuses trailing characters, as in "channel:3x"; an empty number is already an
    // error from from_chars.
    if (error != std::errc() || end != digits.data() + digits.size() || channel < 1 || channel > 8) {
        return std::nullopt;
    }
    return StopState::OpenChannel(channel);
}

std::string FormatStopState(const StopState& state) {
    switch (state.kind) {
        case StopState::Kind::Leave: return "leave";
        case StopState::Kind::CloseAll: return "close-all";
        case StopState::Kind::OpenChannel: return "channel:" + std::to_string(state.channel);
    }
    return "leave";
}
