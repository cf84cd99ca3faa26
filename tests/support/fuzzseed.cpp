/*
 * Writes a test's bytes to a file named after their hash, so saving the same content again in one
 * build rewrites one seed instead of adding another.
 */
#include "fuzzseed.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

void SaveFuzzSeed(const std::vector<std::uint8_t>& bytes) {
    const char* folder = std::getenv("VANTOR4_FUZZ_SEEDS");
    if (!folder || !*folder) return;
    const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string path =
        std::string(folder) + "/seed-" + std::to_string(std::hash<std::string_view>{}(content));
    std::ofstream(path, std::ios::binary).write(content.data(), std::streamsize(content.size()));
}
