#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The emulator's own reading of the controller's output reports, kept apart
// from the program's report builders so that it checks them independently.

// Whether command (byte 1) is one the controller knows, besides 0x80.
bool IsKnownCommand(std::uint8_t command);

// What an output report asks for, in a few words for the log: "mode online",
// "valves 1,4 open", "download begin (3 events)", "image byte 0x1F", ...
// Judged by bytes 1 to 3 alone; whether the report is acceptable is Check's
// business.
std::string DescribeOutputReport(const std::uint8_t* report, std::size_t length);
