#pragma once

#include <cstdint>
#include <vector>

// Keeps bytes a test built as a seed for the file-reader fuzzer, when the
// environment variable VANTOR4_FUZZ_SEEDS names a folder; otherwise nothing.
void SaveFuzzSeed(const std::vector<std::uint8_t>& bytes);
