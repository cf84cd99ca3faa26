/*
 * Checks how text in the format of /proc/locks is searched for the process that holds a flock on
 * one file. FlockHolderInLine judges a single line by lock kind, device and inode, and gives 0
 * when it finds no holder there; FindFlockHolder goes through a whole stream and gives -1 instead.
 * The listings are literals, so no lock is taken.
 */
#include "device/proclocks.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

const LockedFileId kNode{0x00, 0x05, 1234};

struct LineCase {
    const char* name;
    const char* line;
    int holder;
};

// A result of 0 covers both a line that does not match and a matching lock whose pid field is
// itself 0.
const LineCase kLines[] = {
    {"exclusive flock", "1: FLOCK  ADVISORY  WRITE 4321 00:05:1234 0 EOF", 4321},
    {"shared flock also keeps us out", "7: FLOCK  ADVISORY  READ  4321 00:05:1234 0 EOF", 4321},
    {"other minor", "1: FLOCK  ADVISORY  WRITE 4321 00:06:1234 0 EOF", 0},
    {"other major", "1: FLOCK  ADVISORY  WRITE 4321 01:05:1234 0 EOF", 0},
    {"other inode", "1: FLOCK  ADVISORY  WRITE 4321 00:05:12345 0 EOF", 0},
    {"inode is a prefix", "1: FLOCK  ADVISORY  WRITE 4321 00:05:123 0 EOF", 0},
    {"posix lock", "1: POSIX  ADVISORY  WRITE 4321 00:05:1234 0 EOF", 0},
    {"open file description lock", "1: OFDLCK ADVISORY  WRITE -1 00:05:1234 0 EOF", 0},
    {"lease", "1: LEASE  ACTIVE    READ  4321 00:05:1234 0 EOF", 0},
    {"waiter", "1: -> FLOCK  ADVISORY  WRITE 999 00:05:1234 0 EOF", 0},
    {"nested waiter", "1:  -> FLOCK  ADVISORY  WRITE 999 00:05:1234 0 EOF", 0},
    {"holder outside our pid namespace", "1: FLOCK  ADVISORY  WRITE 0 00:05:1234 0 EOF", 0},
    {"cut short", "1: FLOCK  ADVISORY  WRITE 4321", 0},
    {"no lock number", "FLOCK  ADVISORY  WRITE 4321 00:05:1234 0 EOF", 0},
    {"empty", "", 0},
};

}  // namespace

TEST(ProcLocksTest, FlockHolderInLine) {
    for (const LineCase& c : kLines) {
        EXPECT_EQ(FlockHolderInLine(c.line, kNode), c.holder) << c.name;
    }
}

TEST(ProcLocksTest, DeviceNumbersAreHex) {
    const LockedFileId devtmpfs{0xfd, 0x1a, 77};
    EXPECT_EQ(FlockHolderInLine("3: FLOCK  ADVISORY  WRITE 55 fd:1a:77 0 EOF", devtmpfs), 55);
    // 0xfd is 253 and 0x1a is 26, so this is the same device in decimal, which must not match.
    EXPECT_EQ(FlockHolderInLine("3: FLOCK  ADVISORY  WRITE 55 253:26:77 0 EOF", devtmpfs), 0);
    // A major number may need more than two hex digits.
    EXPECT_EQ(FlockHolderInLine("3: FLOCK  ADVISORY  WRITE 55 103:00:9 0 EOF", {0x103, 0, 9}), 55);
}

TEST(ProcLocksTest, FindsTheHolderAmongOtherLocks) {
    // Lock 1 is on the right file but of the wrong kind, lock 2 has another minor number, and the
    // last line only waits for lock 3, which leaves 300.
    std::istringstream listing(
        "1: POSIX  ADVISORY  WRITE 100 00:05:1234 0 EOF\n"
        "2: FLOCK  ADVISORY  WRITE 200 00:2f:1234 0 EOF\n"
        "3: FLOCK  ADVISORY  WRITE 300 00:05:1234 0 EOF\n"
        "3: -> FLOCK  ADVISORY  WRITE 400 00:05:1234 0 EOF\n");
    EXPECT_EQ(FindFlockHolder(listing, kNode), 300);

    std::istringstream onlyWaiting("3: -> FLOCK  ADVISORY  WRITE 400 00:05:1234 0 EOF\n");
    EXPECT_EQ(FindFlockHolder(onlyWaiting, kNode), -1);
    std::istringstream empty;
    EXPECT_EQ(FindFlockHolder(empty, kNode), -1);
}
