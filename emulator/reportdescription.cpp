/*
 * Puts an output report into words for the log by looking up its command byte in a table and
 * adding a number from byte 2 where one belongs. Command 0x80 is decided before the lookup,
 * because its meaning lies in bytes 2 and 3. Nothing here keeps state or judges whether a report
 * comes at the right moment.
 */
#include "emulator/reportdescription.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

struct Command {
    std::uint8_t code;
    const char* what;
};

// 0x80 (valve state after the prefix, or the off-line start) is told by its
// other bytes and is not in this table.
constexpr Command kCommands[] = {
    {0x84, "run end"},         {0x85, "mode offline"},  {0x86, "mode ttl"},
    {0x87, "mode manual"},     {0x88, "mode online"},   {0x89, "mode hostmanual"},
    {0xF0, "output prefix"},   {0xDC, "download begin"}, {0xDD, "download count"},
    {0xDE, "download data"},   {0xEE, "image byte"},    {0xE2, "download end"},
};

constexpr std::uint8_t kOutputMarker = 0xCC;

const Command* Find(std::uint8_t code) {
    const auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                                 [code](const Command& c) { return c.code == code; });
    return it == std::end(kCommands) ? nullptr : it;
}

std::string Hex2(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// "valves 1,4 open" for channels 1 and 4 (bits 0 and 3), "valves all closed" for none.
std::string Valves(std::uint8_t state) {
    if (state == 0) return "valves all closed";
    std::string open;
    for (int channel = 1; channel <= 8; ++channel) {
        // The shift binds tighter than the &, so this tests one bit: state 0x09 passes for
        // channels 1 and 4 and yields "1,4".
        if (!(state >> (channel - 1) & 1)) continue;
        if (!open.empty()) open += ',';
        open += std::to_string(channel);
    }
    return "valves " + open + " open";
}

}  // namespace

bool IsKnownCommand(std::uint8_t command) { return Find(command) != nullptr; }

std::string DescribeOutputReport(const std::uint8_t* report, std::size_t length) {
    if (length < 2) return "empty report";
    const std::uint8_t command = report[1];
    // Bytes missing from a short report read as 0, so a two-byte report with command 0x80 is
    // described as "off-line start" although Check may refuse it.
    const std::uint8_t b2 = length > 2 ? report[2] : 0;
    const std::uint8_t b3 = length > 3 ? report[3] : 0;
    if (command == 0x80) {
        if (b2 == kOutputMarker) return Valves(b3);
        if (b2 == 0 && b3 == 0) return "off-line start";
        return "unknown form of 0x80";
    }
    const Command* known = Find(command);
    if (!known) return "unknown command " + Hex2(command);
    switch (command) {
        // These three commands carry a value in byte 2, so 0xDC with 3 there gives "download begin
        // (3 events)".
        case 0xDC: return std::string(known->what) + " (" + std::to_string(b2) + " events)";
        case 0xDD: return std::string(known->what) + " " + std::to_string(b2);
        case 0xEE: return std::string(known->what) + " " + Hex2(b2);
        default: return known->what;
    }
}
