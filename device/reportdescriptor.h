#pragma once

#include <cstdint>
#include <vector>

// What the program needs from a HID report descriptor: the longest input and
// output report in bytes, counting the report id byte as the Windows HID
// interfaces do (a byte of 0 when the device numbers no reports), and
// whether the device numbers its reports.
struct ReportLengths {
    std::uint16_t input = 0;
    std::uint16_t output = 0;
    bool numberedReports = false;
};

ReportLengths ParseReportDescriptor(const std::vector<std::uint8_t>& descriptor);
