/*
 * Pins the bytes of the four-byte output reports, the reading of a status report, and the estimate
 * of the time a download still needs. Output reports start with id byte 0 and a command byte, then
 * two bytes that hold arguments or zeros. All of it is computed from the arguments alone, so no
 * device is opened.
 */
#include "device/reports.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(ReportsTest, Bytes) {
    const std::pair<Report, Report> cases[] = {
        {ModeSelectionReport(MODE_MANUAL), {0, 0x87, 0, 0}},
        {ModeSelectionReport(MODE_ONLINE), {0, 0x88, 0, 0}},
        {ModeSelectionReport(MODE_OFFLINE), {0, 0x85, 0, 0}},
        {ModeSelectionReport(MODE_HOSTMANUAL), {0, 0x89, 0, 0}},
        {ModeSelectionReport(MODE_TTL), {0, 0x86, 0, 0}},
        {OfflineStartReport(), {0, 0x80, 0, 0}},
        {OutputPrefixReport(), {0, 0xF0, 0, 0}},
        {OutputStateReport(0xA5), {0, 0x80, 0xCC, 0xA5}},
        {RunEndReport(), {0, 0x84, 0, 0}},
        {DownloadBeginReport(6), {0, 0xDC, 6, 0}},
        {DownloadCountReport(6), {0, 0xDD, 6, 0}},
        {DownloadDataReport(), {0, 0xDE, 0, 0}},
        {DownloadByteReport(0x7F), {0, 0xEE, 0x7F, 0}},
        {DownloadEndReport(), {0, 0xE2, 0, 0}},
    };
    for (const auto& [built, expected] : cases) EXPECT_EQ(built, expected);
}

TEST(ReportsTest, DecodeStatus) {
    struct Case {
        std::uint8_t code, request;
        int mode;
        bool run;
    };
    // Codes 0 and 6 have no mode of their own and read as Manual, as 5 does.
    const Case cases[] = {
        {1, 0, MODE_HOSTMANUAL, false}, {2, 0, MODE_TTL, false},   {3, 0, MODE_OFFLINE, false},
        {4, 1, MODE_ONLINE, true},      {5, 0, MODE_MANUAL, false}, {0, 0, MODE_MANUAL, false},
        {6, 0xFE, MODE_MANUAL, false},  {4, 0xFF, MODE_ONLINE, true},
    };
    for (const Case& c : cases) {
        // The code follows the id byte, and the run request follows the code.
        const ControllerStatus status = DecodeStatus({0, c.code, c.request, 0});
        EXPECT_EQ(status.mode, c.mode) << int(c.code);
        EXPECT_EQ(status.runRequested, c.run) << int(c.request);
    }
}

TEST(ReportsTest, DownloadTimeLeftFollowsThePacing) {
    EXPECT_EQ(DownloadTimeLeft(0), 16'182ms);  // the whole download
    // This comes to 16'040 ms, so the first 7 reports account for 142 ms of the whole 16'182.
    EXPECT_EQ(DownloadTimeLeft(7), 108ms + 479 * 8ms + 100ms + 12'000ms);
    EXPECT_EQ(DownloadTimeLeft(kDownloadReports), 12'000ms);  // only the storing wait
}
