/*
 * Runs one text command against the emulator and words the reply. The first word picks the
 * command, and only "mode" reads another; further words are ignored. Commands that change
 * something call the emulator directly, while "state" formats what GetState returns.
 */
#include "emulator/emulatorconsole.h"

#include <cstdio>
#include <sstream>

#include "emulator/vantoremulator.h"

namespace {

const char* SelectorName(int code) {
    switch (code) {
        case 1: return "Host Manual";
        case 2: return "TTL Control Input";
        case 3: return "Off-line";
        case 4: return "On-line";
        case 5: return "Manual";
        default: return "unknown";
    }
}

// Channel 1 is the lowest bit but is printed first, so the text runs opposite to the usual binary
// notation: 0x09, channels 1 and 4, gives "10010000".
std::string Bits(std::uint8_t valves) {
    std::string bits;
    for (int channel = 0; channel < 8; ++channel) bits += (valves >> channel) & 1 ? '1' : '0';
    return bits;
}

}  // namespace

std::string RunEmulatorCommand(CVantorEmulator& emulator, const std::string& line, bool& quit) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "mode") {
        int code = 0;
        // A missing or non-numeric code fails the extraction and a number outside 1 to 5 fails the
        // range test, so SetSelector is reached only with a code that SelectorName knows.
        if (!(words >> code) || code < 1 || code > 5) {
            return "error: mode takes a selector code, 1 Host Manual, 2 TTL Control Input, "
                   "3 Off-line, 4 On-line, 5 Manual";
        }
        emulator.SetSelector(code);
        return std::string("selector ") + std::to_string(code) + " (" + SelectorName(code) + ")";
    }
    if (command == "run") {
        emulator.PressRun();
        return "run requested";
    }
    if (command == "unplug") {
        emulator.Unplug();
        return "unplugged";
    }
    if (command == "plug") {
        emulator.Plug();
        return "plugged in";
    }
    if (command == "state") {
        // The whole reply is built from this one copy instead of asking the emulator again for
        // each field.
        const CVantorEmulator::State s = emulator.GetState();
        char check[8];
        std::snprintf(check, sizeof check, "0x%02X", s.programCheckByte);
        std::string program = s.programLoaded ? "program loaded (" + std::to_string(s.programEvents) +
                                                    " events, check byte " + check + ")"
                                              : "no program loaded";
        if (s.playing) program += ", playing";
        return std::string("selector ") + std::to_string(s.selectorCode) + " (" +
               SelectorName(s.selectorCode) + "), valves " + Bits(s.valves) + " (channels 1-8), " +
               program + (s.plugged ? "" : ", unplugged");
    }
    if (command == "quit") {
        // Only ever set, never cleared, so the caller must start it at false.
        quit = true;
        return "bye";
    }
    // A blank line is not an error; it gets an empty reply.
    if (command.empty()) return "";
    return "error: unknown command \"" + command + "\"; commands: mode CODE, run, unplug, plug, state, quit";
}
