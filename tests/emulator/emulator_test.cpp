/*
 * Sends output reports to an emulated controller in the same process and checks what its state and
 * its log make of them. In the fixture a report travels from the link through the backend to the
 * emulator, which logs it, and Log() reads the log back as entries. The log is opened before the
 * link connects, since connecting is logged as well. Malformed reports skip the link and go to the
 * emulator directly.
 */
#include "emulator/vantoremulator.h"

#include <gtest/gtest.h>

#include <thread>

#include "device/reports.h"
#include "emulator/emulatorbackend.h"
#include "emulator/emulatorlog.h"
#include "emulator/emulatorlogreader.h"
#include "tempdir.h"

namespace {

// Gives the first four bytes in the form of the log's data field: {0, 0x86, 0, 0} becomes
// "00860000". Nine chars hold the eight digits and the closing zero.
std::string Hex(const Report& r) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x", r[0], r[1], r[2], r[3]);
    return buf;
}

class EmulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(log.Open(temp / "emu.log"));
        ASSERT_TRUE(link.HidOpenDevice(true));
    }

    // Flushes first, so that everything logged so far is in the file. Each call reads the file
    // from its start, so a later call returns the earlier entries too.
    std::vector<EmulatorLogEntry> Log() {
        log.Flush();
        return ReadEmulatorLog(temp / "emu.log");
    }

    // The order of the members counts: emulator, backend and link are each built on the one
    // before. Destruction runs backwards, so the link goes before the emulator and the log it
    // uses.
    TempDir temp;
    CEmulatorLog log;
    CVantorEmulator emulator{EmulatorConfig{}, &log};
    CEmulatorBackend backend{emulator};
    CControllerLink link{&backend};
};

}  // namespace

TEST_F(EmulatorTest, ReportsArriveAsBuilt) {
    const Report sent[] = {ModeSelectionReport(MODE_ONLINE), OutputPrefixReport(),
                           OutputStateReport(0x05), RunEndReport(), ModeSelectionReport(MODE_TTL)};
    for (const Report& r : sent) ASSERT_EQ(SendReport(link, r), 0);

    const auto reports = OutputReports(Log());
    ASSERT_EQ(reports.size(), std::size(sent));
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].data, Hex(sent[i]));
        EXPECT_EQ(reports[i].length, 65);
        EXPECT_EQ(reports[i].error, "") << reports[i].data;
    }
    EXPECT_EQ(emulator.GetState().valves, 0x05);
    const auto entries = Log();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const EmulatorLogEntry& e) {
        return e.event == "valves" && e.state == 5 && e.source == "host";
    }));
}

TEST_F(EmulatorTest, ModeSelectionIsTwoIdenticalReportsBackToBack) {
    for (int mode : {MODE_MANUAL, MODE_ONLINE, MODE_OFFLINE, MODE_HOSTMANUAL, MODE_TTL}) {
        ASSERT_EQ(SendModeSelection(link, mode), 0);
    }
    const auto reports = OutputReports(Log());
    ASSERT_EQ(reports.size(), 10u);
    const char* expected[] = {"00870000", "00880000", "00850000", "00890000", "00860000"};
    for (int i = 0; i < 5; ++i) {
        // Mode i takes entries 2i and 2i+1: MODE_ONLINE, i = 1, is at 2 and 3, both 00880000.
        EXPECT_EQ(reports[2 * i].data, expected[i]);
        EXPECT_EQ(reports[2 * i + 1].data, expected[i]);
    }
}

TEST_F(EmulatorTest, MalformedReportsAreRefusedAndLogged) {
    link.Close();  // the emulator takes one host at a time
    link.WaitClosed();
    auto connection = emulator.Connect();
    ASSERT_NE(connection, nullptr);
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* error;
    };
    auto report = [](std::vector<std::uint8_t> head, std::size_t length = 65) {
        head.resize(length, 0);
        return head;
    };
    // Four cases rest on what has not been sent: no prefix, no program, no download begun. They
    // hold in this order because no case before them is accepted.
    const Case cases[] = {
        {report({0, 0x87}, 64), "length 64, expected 65"},
        {[&] { auto r = report({0, 0x87}); r[40] = 1; return r; }(), "byte 40 is not 0"},
        {report({1, 0x87}), "report id 1"},
        {report({0, 0x99}), "unknown command 0x99"},
        {report({0, 0x80, 0xCC, 0xFF}), "output state without a prefix"},
        {report({0, 0x80, 0x11}), "unknown form"},
        {report({0, 0x80}), "without a downloaded program"},
        {report({0, 0xDD, 3}), "outside the download"},
        {report({0, 0xE2}), "download ended after 0"},
    };
    // The call returns true for a refused report as well; the refusal shows in the log and in the
    // unchanged state.
    for (const Case& c : cases) EXPECT_TRUE(emulator.ReceiveOutputReport(connection, c.bytes.data(), c.bytes.size()));

    const auto reports = OutputReports(Log());
    ASSERT_EQ(reports.size(), std::size(cases));
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_NE(reports[i].error.find(cases[i].error), std::string::npos) << reports[i].error;
    }
    EXPECT_EQ(emulator.GetState().valves, 0);
    emulator.Disconnect(connection);
}

TEST_F(EmulatorTest, WritesFromTwoThreadsNeverMix) {
    const Report a = DownloadByteReport(0xAA);
    const Report b = ModeSelectionReport(MODE_TTL);
    auto writer = [this](const Report& r) {
        for (int i = 0; i < 500; ++i) SendReport(link, r);
    };
    std::thread first(writer, a), second(writer, b);
    first.join();
    second.join();

    const auto reports = OutputReports(Log());
    ASSERT_EQ(reports.size(), 1'000u);
    int seenA = 0;
    // Each entry has to be wholly one report or the other. With 1000 in all, 500 of the first
    // leave 500 of the second.
    for (const auto& r : reports) {
        ASSERT_TRUE(r.data == Hex(a) || r.data == Hex(b)) << r.data;
        ASSERT_EQ(r.length, 65);
        seenA += r.data == Hex(a);
    }
    EXPECT_EQ(seenA, 500);
}

TEST_F(EmulatorTest, InputReportsCarrySelectorAndOneRunRequest) {
    emulator.SetSelector(3);
    emulator.PressRun();
    int requests = 0;
    ControllerStatus last;
    // One press and ten reads: a request repeated in later reports would bring the count above 1.
    for (int i = 0; i < 10; ++i) {
        InputReport input;
        ASSERT_EQ(link.HidReadReport(input, 200), HidReadResult::Report);
        last = DecodeStatus(input);
        requests += last.runRequested;
    }
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(last.mode, MODE_OFFLINE);
}

TEST_F(EmulatorTest, UnpluggingLosesTheController) {
    emulator.Unplug();
    // The failed send also closes the link, so it has to be opened again after Plug().
    EXPECT_EQ(SendReport(link, RunEndReport()), 1);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_FALSE(link.HidOpenDevice(true));

    emulator.Plug();
    ASSERT_TRUE(link.HidOpenDevice(true));
    EXPECT_EQ(SendReport(link, RunEndReport()), 0);
    std::vector<std::string> events;
    for (const auto& e : Log()) {
        if (!e.IsReport()) events.push_back(e.event);
    }
    // The first connect is from SetUp(); the attempt to open while unplugged leaves no entry.
    EXPECT_EQ(events, (std::vector<std::string>{"connect", "unplug", "plug", "connect"}));
}

TEST(ReportQueueTest, HoldsSixtyFourAndDropsTheRest) {
    CReportQueue queue;
    for (int i = 0; i < 70; ++i) queue.Push({std::uint8_t(i)});
    std::vector<std::uint8_t> report;
    int count = 0;
    while (queue.Pop(report, 0) == HidReadResult::Report) ++count;
    EXPECT_EQ(count, 64);
    // The last Pop found the queue empty and left report as it was, so it holds the last one
    // taken. Reports 0 to 63 stayed and 64 to 69 were dropped.
    EXPECT_EQ(report[0], 63);
    queue.Close();
    EXPECT_EQ(queue.Pop(report, 1'000), HidReadResult::Failed);
}

// A whole download at its real pace (about 16 s), judged by the emulator's log.
TEST_F(EmulatorTest, DownloadIsPacedAndLoadsTheProgram) {
    // 480 bytes of events at 5 bytes each, then the event count and the check byte.
    std::vector<std::uint8_t> image(482, 0);
    const std::uint8_t events[] = {0, 0, 0, 0, 0x01,   // 0.00 s: channel 1 opens
                                   10, 0, 0, 0, 0x03,  // 0.10 s: channel 2 too
                                   30, 0, 0, 0, 0x00}; // 0.30 s: all closed
    std::copy(std::begin(events), std::end(events), image.begin());
    image[480] = 3;
    // The low 8 bits of the sum of all bytes before it: 47 here, the last 3 being the event count.
    image[481] = std::uint8_t(0 + 1 + 10 + 3 + 30 + 3);

    DownloadProgress last;
    int calls = 0;
    ASSERT_EQ(DownloadImage(link, image, MODE_OFFLINE, [&](const DownloadProgress& p) {
                  last = p;
                  ++calls;
                  return true;
              }),
              DownloadResult::Done);
    EXPECT_EQ(last.reportsSent, kDownloadReports);
    EXPECT_TRUE(last.finalWait);
    EXPECT_EQ(calls, kDownloadReports + 1);

    const auto reports = OutputReports(Log());
    // 1 begin + 5 counts + 1 data + 480 bytes + 1 end + 2 mode reports = 490.
    ASSERT_EQ(reports.size(), 490u);
    for (const auto& r : reports) EXPECT_EQ(r.error, "") << r.data;
    EXPECT_EQ(reports[0].data, "00dc0300");
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(reports[i].data, "00dd0300");
    EXPECT_EQ(reports[6].data, "00de0000");
    for (int i = 0; i < 480; ++i) {
        char hex[9];
        std::snprintf(hex, sizeof hex, "00ee%02x00", image[i]);
        ASSERT_EQ(reports[7 + i].data, hex) << i;
    }
    EXPECT_EQ(reports[487].data, "00e20000");
    EXPECT_EQ(reports[488].data, "00850000");
    EXPECT_EQ(reports[489].data, "00850000");

    // Each pause at least as long as the protocol asks.
    auto gapMs = [&](int i) { return (reports[i + 1].tNs - reports[i].tNs) / 1e6; };
    // gapMs(i) runs from report i to the next. The least total is 10 + 4*8 + 100 + 108 + 479*8 +
    // 100 + 12000 = 16182 ms.
    EXPECT_GE(gapMs(0), 10.0);
    for (int i = 1; i <= 4; ++i) EXPECT_GE(gapMs(i), 8.0) << i;
    EXPECT_GE(gapMs(5), 100.0);
    EXPECT_GE(gapMs(6), 108.0);  // 100 ms after the data report, 8 ms before the first byte
    for (int i = 7; i < 486; ++i) EXPECT_GE(gapMs(i), 8.0) << i;
    EXPECT_GE(gapMs(486), 100.0);
    EXPECT_GE(gapMs(487), 12'000.0);

    const CVantorEmulator::State state = emulator.GetState();
    EXPECT_TRUE(state.programLoaded);
    EXPECT_EQ(state.programEvents, 3);
    // No report carried the check byte, so the emulator has to work it out from what it received.
    EXPECT_EQ(state.programCheckByte, image[481]);

    // The off-line start plays the program on the emulator's own clock.
    ASSERT_EQ(SendOfflineStart(link), 0);
    ASSERT_TRUE(emulator.WaitForProgramEnd(std::chrono::seconds(5)));
    std::vector<std::pair<int, std::int64_t>> played;
    for (const auto& e : Log()) {
        if (e.event == "valves" && e.source == "offline") played.emplace_back(e.state, e.tNs);
    }
    ASSERT_EQ(played.size(), 3u);
    EXPECT_EQ(played[0].first, 1);
    EXPECT_EQ(played[1].first, 3);
    EXPECT_EQ(played[2].first, 0);
    // Measured from the first change, so a delay in starting does not count.
    EXPECT_NEAR((played[2].second - played[0].second) / 1e6, 300.0, 50.0);
}
