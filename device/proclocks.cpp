/*
 * Finds which process holds a flock on a file by reading a lock listing line by line. Each line is
 * split into words, its kind and pid are checked, and its file field is compared with the wanted
 * device numbers and inode; the first match ends the reading.
 */
#include "device/proclocks.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

namespace {

// The words are views into line, so they are valid only as long as its text is.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t", pos);
        if (start == std::string_view::npos) break;
        const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
        words.push_back(line.substr(start, end - start));
        pos = end;
    }
    return words;
}

// The whole of text as a number in the given base.
template <typename T>
bool ParseNumber(std::string_view text, int base, T& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    // Parsing stops at the first foreign character, so the end check rejects "12x"; a number too
    // large for T sets ec.
    return !text.empty() && ec == std::errc() && ptr == end;
}

// "MAJ:MIN:INODE" with major and minor in hex.
bool NamesFile(std::string_view field, const LockedFileId& file) {
    const std::size_t first = field.find(':');
    const std::size_t second = first == std::string_view::npos ? first : field.find(':', first + 1);
    if (second == std::string_view::npos) return false;
    LockedFileId named;
    // "08:1a:99" matches major 8, minor 26, inode 99.
    return ParseNumber(field.substr(0, first), 16, named.major) &&
           ParseNumber(field.substr(first + 1, second - first - 1), 16, named.minor) &&
           ParseNumber(field.substr(second + 1), 10, named.inode) && named.major == file.major &&
           named.minor == file.minor && named.inode == file.inode;
}

}  // namespace

int FlockHolderInLine(std::string_view line, const LockedFileId& file) {
    // Lock number, kind, "ADVISORY", access, pid, file; a waiter has "->" after the number.
    const std::vector<std::string_view> words = Words(line);
    // A waiter has "->" as its second word and fails the FLOCK test here.
    if (words.size() < 6 || !words[0].ends_with(':') || words[1] != "FLOCK") return 0;
    int pid = 0;
    // Zero already means no match, so only positive pids are holders.
    if (!ParseNumber(words[4], 10, pid) || pid <= 0) return 0;
    return NamesFile(words[5], file) ? pid : 0;
}

int FindFlockHolder(std::istream& locks, const LockedFileId& file) {
    std::string line;
    while (std::getline(locks, line)) {
        if (const int pid = FlockHolderInLine(line, file); pid > 0) return pid;
    }
    return -1;
}
