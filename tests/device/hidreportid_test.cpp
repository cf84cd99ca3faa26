/*
 * Checks how a report buffer, whose first byte is the report id, is matched to hidraw reads, which
 * carry that byte only when the device numbers its reports. A read takes two steps:
 * HidrawReadTarget picks the part of the buffer to read into, then CompleteHidrawRead fills in the
 * rest from the count of bytes that came. HidrawWritable only judges a finished report and changes
 * nothing.
 */
#include "device/hidreportid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr std::uint8_t kStale = 0xAA;  // what the buffer held before the read

struct ReadCase {
    const char* name;
    bool numbered;
    std::size_t bufferLength;
    std::vector<std::uint8_t> fromHidraw;  // what one read returned
    std::size_t targetLength;
    std::vector<std::uint8_t> report;
};

// Unnumbered targets start one byte in: {7} read for a 5-byte buffer has a target of 4 and ends as
// {0, 7, 0, 0, 0}, with no kStale left.
const ReadCase kReads[] = {
    {"unnumbered, whole", false, 4, {1, 2, 3}, 3, {0, 1, 2, 3}},
    {"unnumbered, short", false, 5, {7}, 4, {0, 7, 0, 0, 0}},
    {"numbered, whole", true, 4, {2, 9, 8, 7}, 4, {2, 9, 8, 7}},
    {"numbered, short", true, 4, {2, 9}, 4, {2, 9, 0, 0}},
    {"unnumbered, room for the id alone", false, 1, {}, 0, {kStale}},
    {"unnumbered, zero-length buffer", false, 0, {}, 0, {}},
    {"numbered, zero-length buffer", true, 0, {}, 0, {}},
};

}  // namespace

TEST(HidReportIdTest, ReadsBecomeWholeReportsWithTheirIdByte) {
    for (const ReadCase& c : kReads) {
        std::vector<std::uint8_t> buffer(c.bufferLength, kStale);
        const std::span<std::uint8_t> target = HidrawReadTarget(buffer, c.numbered);
        ASSERT_EQ(target.size(), c.targetLength) << c.name;
        // With no target there is no read to complete, so the buffer must keep what it held.
        if (target.empty()) {
            EXPECT_EQ(buffer, c.report) << c.name << ": nothing may be read into it";
            continue;
        }
        std::copy_n(c.fromHidraw.begin(), std::min(c.fromHidraw.size(), target.size()), target.begin());
        CompleteHidrawRead(buffer, c.numbered, c.fromHidraw.size());
        EXPECT_EQ(buffer, c.report) << c.name;
    }
}

TEST(HidReportIdTest, WritesCarryTheIdTheDeviceExpects) {
    struct Case {
        const char* name;
        bool numbered;
        std::vector<std::uint8_t> report;
        bool writable;
    };
    // The id byte must be 0 for an unnumbered device and nonzero for a numbered one.
    const Case cases[] = {
        {"unnumbered, id 0", false, {0, 0x87, 0, 0}, true},
        {"unnumbered, data in the id byte", false, {0x87, 0, 0, 0}, false},
        {"numbered, its id", true, {2, 0x87, 0, 0}, true},
        {"numbered, id 0", true, {0, 0x87, 0, 0}, false},
        {"id byte alone", false, {0}, false},
        {"empty", false, {}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(HidrawWritable(c.report, c.numbered), c.writable) << c.name;
}
