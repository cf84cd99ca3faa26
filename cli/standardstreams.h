#pragma once

#include <cstddef>
#include <string>

// "-" in place of a file name: standard input where a file is read, standard
// output where one is written.
constexpr const char* kStandardStream = "-";

// The whole of a file, or of standard input for "-", up to limit bytes.
// false with the reason in error when it cannot be read or is longer.
bool ReadWhole(const std::string& path, std::size_t limit, std::string& bytes, std::string& error);

// Writes every byte to standard output, behind anything already buffered
// there; false with the reason in error when it cannot be written.
bool WriteStandardOutput(const std::string& bytes, std::string& error);

// Flushes standard output; false with the reason in error when anything
// written to it is lost (a full disk, a closed pipe).
bool FinishStandardOutput(std::string& error);
