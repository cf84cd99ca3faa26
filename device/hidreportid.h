#pragma once

#include <cstdint>
#include <span>

// The program's report buffers always start with the report id byte (0 when
// the device numbers no reports). hidraw reads a numbered report with its id
// but an unnumbered one without it; writes always take the id first and, when
// it is 0, the kernel sends only the bytes after it.

// The part of a report buffer that one hidraw read fills: all of it for a
// numbered device, all but the id byte otherwise. Empty when no data fits.
std::span<std::uint8_t> HidrawReadTarget(std::span<std::uint8_t> report, bool numberedReports);

// Makes a whole report of a buffer whose read target got `received` bytes:
// the id byte of an unnumbered device is 0, and what the device did not send is 0.
void CompleteHidrawRead(std::span<std::uint8_t> report, bool numberedReports, std::size_t received);

// Whether hidraw sends the report as it is meant: an unnumbered device's
// report starts with 0 (any other first byte would go out as data, one byte
// too many), a numbered device's with its nonzero id; and there is data after it.
bool HidrawWritable(std::span<const std::uint8_t> report, bool numberedReports);
