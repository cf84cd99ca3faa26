// What the emulator's log says: each output report decoded beside its
// bytes, and a log that cannot be written.

#include "emulator/emulatorlog.h"

#include <gtest/gtest.h>

#include "emulator/emulatorlogreader.h"
#include "emulator/vantoremulator.h"
#include "tempdir.h"

namespace {

// A vector rather than a fixed array, so that a case can cut it short. Byte 0 stays 0 as the
// report id and the command goes into byte 1.
std::vector<std::uint8_t> Report(std::uint8_t command, std::uint8_t b2 = 0, std::uint8_t b3 = 0) {
    std::vector<std::uint8_t> report(65, 0);
    report[1] = command;
    report[2] = b2;
    report[3] = b3;
    return report;
}

}  // namespace

TEST(EmulatorLogTest, EachOutputReportSaysWhatItAsksFor) {
    struct Case {
        std::vector<std::uint8_t> report;
        const char* what;
        const char* error;  // a part of it; empty when accepted
    };
    // One emulator takes the cases in this order, so each meets the state left by those before.
    // The same report, 0x80 0xCC 0x09, is refused at first and accepted once 0xF0 has come; its
    // mask has bits 0 and 3 set, hence valves 1,4.
    std::vector<Case> cases = {
        {Report(0x88), "mode online", ""},
        {Report(0x85), "mode offline", ""},
        {Report(0x87), "mode manual", ""},
        {Report(0x89), "mode hostmanual", ""},
        {Report(0x86), "mode ttl", ""},
        {Report(0x80, 0xCC, 0x09), "valves 1,4 open", "without a prefix"},
        {Report(0xF0), "output prefix", ""},
        {Report(0x80, 0xCC, 0x09), "valves 1,4 open", ""},
        {Report(0xF0), "output prefix", ""},
        {Report(0x80, 0xCC, 0xFF), "valves 1,2,3,4,5,6,7,8 open", ""},
        {Report(0xF0), "output prefix", ""},
        {Report(0x80, 0xCC, 0x00), "valves all closed", ""},
        {Report(0x84), "run end", ""},
        {Report(0x80), "off-line start", "without a downloaded program"},
        {Report(0x80, 0x11), "unknown form of 0x80", "unknown form"},
        {Report(0x99), "unknown command 0x99", "unknown command 0x99"},
        {Report(0xDC, 3), "download begin (3 events)", ""},
    };
    // The count is sent five times, each with the 3 that the begin report announced.
    for (int i = 0; i < 5; ++i) cases.push_back({Report(0xDD, 3), "download count 3", ""});
    cases.push_back({Report(0xDE), "download data", ""});
    cases.push_back({Report(0xEE, 0x1F), "image byte 0x1F", ""});
    // Just one image byte has gone in, so the end is refused. It is still decoded: what says what
    // was asked, error why it was not done.
    cases.push_back({Report(0xE2), "download end", "after 1 image bytes"});
    cases.push_back({Report(0x88), "mode online", "length 64"});
    // Cut short after it was built; a report of the wrong length is still decoded.
    cases.back().report.resize(64);

    TempDir temp;
    CEmulatorLog log;
    ASSERT_TRUE(log.Open(temp / "emu.log"));
    CVantorEmulator emulator{EmulatorConfig{}, &log};
    const auto connection = emulator.Connect();
    ASSERT_TRUE(connection);
    for (const Case& c : cases) emulator.ReceiveOutputReport(connection, c.report.data(), c.report.size());
    log.Flush();

    const auto reports = OutputReports(ReadEmulatorLog(temp / "emu.log"));
    ASSERT_EQ(reports.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(reports[i].what, cases[i].what) << i;
        // An empty text would be found in any error, so an accepted report is compared for
        // equality instead.
        if (*cases[i].error) {
            EXPECT_NE(reports[i].error.find(cases[i].error), std::string::npos) << i << ": " << reports[i].error;
        } else {
            EXPECT_EQ(reports[i].error, "") << i;
        }
    }
    emulator.Disconnect(connection);
}

TEST(EmulatorLogTest, AFailingLogIsReportedOnceAndTheEmulatorGoesOn) {
    // From the start: the first line to fail may be the connect line.
    ::testing::internal::CaptureStderr();
    CEmulatorLog log;
    // /dev/full can be opened but fails each write for lack of space, so Open succeeds and the
    // trouble comes later.
    ASSERT_TRUE(log.Open("/dev/full"));
    CVantorEmulator emulator{EmulatorConfig{}, &log};
    const auto connection = emulator.Connect();
    ASSERT_TRUE(connection);

    const auto prefix = Report(0xF0), valves = Report(0x80, 0xCC, 0x05);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(emulator.ReceiveOutputReport(connection, prefix.data(), prefix.size()));
        EXPECT_TRUE(emulator.ReceiveOutputReport(connection, valves.data(), valves.size()));
    }
    // Makes sure that the lines have been tried before the captured output is taken.
    log.Flush();
    const std::string said = ::testing::internal::GetCapturedStderr();

    const std::string failure = "cannot write the log /dev/full: No space left on device";
    EXPECT_EQ(log.Failure(), failure);
    // Equality, not a search: several lines were logged and the message may come once.
    EXPECT_EQ(said, "emulator: " + failure + "\n");
    EXPECT_EQ(emulator.GetState().valves, 0x05);
    emulator.Disconnect(connection);
}

TEST(EmulatorLogTest, OpenSaysWhyItFailed) {
    TempDir temp;
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {(temp / "no-such-folder" / "emu.log").string(), "No such file or directory"},
        {temp.Path().string(), "Is a directory"},
    };
    for (const Case& c : cases) {
        CEmulatorLog log;
        // Clears what the case before left, so that the reason can come from this Open alone.
        errno = 0;
        EXPECT_FALSE(log.Open(c.path));
        EXPECT_EQ(log.Failure(), "cannot write the log " + c.path + ": " + c.reason);
    }
}
