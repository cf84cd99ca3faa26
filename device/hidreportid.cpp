/*
 * Bridges hidraw's unnumbered reports and buffers that start with an id byte: a read fills the
 * target span, then CompleteHidrawRead makes the buffer whole.
 */
#include "device/hidreportid.h"

#include <algorithm>

std::span<std::uint8_t> HidrawReadTarget(std::span<std::uint8_t> report, bool numberedReports) {
    if (numberedReports || report.empty()) return report;
    return report.subspan(1);
}

void CompleteHidrawRead(std::span<std::uint8_t> report, bool numberedReports, std::size_t received) {
    const std::span<std::uint8_t> target = HidrawReadTarget(report, numberedReports);
    if (!numberedReports && !report.empty()) report[0] = 0;
    // In a 9-byte unnumbered buffer with 5 bytes received, bytes 6 to 8 are zeroed.
    std::fill(target.begin() + std::ptrdiff_t(std::min(received, target.size())), target.end(), 0);
}

bool HidrawWritable(std::span<const std::uint8_t> report, bool numberedReports) {
    return report.size() >= 2 && (report[0] != 0) == numberedReports;
}
