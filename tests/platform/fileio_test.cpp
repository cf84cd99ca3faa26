/*
 * Checks that WriteAll keeps calling its write function until the whole text is out or nothing
 * more is taken, and that FolderOf gives the folder part of a path. A scripted write function
 * stands in for the system's and keeps its state in g_file, which must be reset before each run.
 */
#include "platform/fileio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace {

// What a file takes, a few bytes per call, with one interrupted call first
// and then nothing at all once it holds `room` bytes.
struct ScriptedFile {
    std::string written;
    std::size_t room = 0;
    bool interrupted = false;
};
ScriptedFile g_file;

ssize_t ScriptedWrite(int, const void* data, std::size_t size) {
    if (!g_file.interrupted) {
        g_file.interrupted = true;
        errno = EINTR;
        return -1;
    }
    // The amount taken never exceeds the room left, so the subtraction cannot wrap; at a full file
    // it yields 0.
    const std::size_t n = std::min({size, std::size_t(3), g_file.room - g_file.written.size()});
    g_file.written.append(static_cast<const char*>(data), n);
    return ssize_t(n);
}

}  // namespace

TEST(FileIoTest, WriteAllCarriesOnAfterPartialAndInterruptedWritesUntilTheFileTakesNoMore) {
    const std::string text = "state,0,539,0x00\n";
    g_file = {};
    g_file.room = 100;
    EXPECT_TRUE(WriteAll(1, text.data(), text.size(), ScriptedWrite));
    EXPECT_EQ(g_file.written, text);

    g_file = {};
    // The calls take 3 bytes, then 2, then none, and the last must end the loop with EIO.
    g_file.room = 5;
    errno = 0;
    EXPECT_FALSE(WriteAll(1, text.data(), text.size(), ScriptedWrite));
    EXPECT_EQ(errno, EIO) << "a write that took nothing";
    EXPECT_EQ(g_file.written, text.substr(0, 5));
}

// A file in the root keeps "/" as its folder, and a bare name gives ".".
TEST(FileIoTest, FolderOf) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/home/lab/cells.kdx", "/home/lab"}, {"runs/a.csv", "runs"}, {"/cells.kdx", "/"}, {"cells.kdx", "."}};
    for (const auto& [path, folder] : cases) EXPECT_EQ(FolderOf(path), folder) << path;
}
