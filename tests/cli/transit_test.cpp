// vantor4-cli with the rig's transit delays: check's table of what would be
// sent, and a compensated run and download judged by what the emulated
// controller received.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <limits>

#include "childprocess.h"
#include "clitest.h"
#include "emulator/emulatorlogreader.h"
#include "model/interval.h"
#include "runrecordreader.h"

namespace fs = std::filesystem;

namespace {

// Channel 1 has the largest delay among the channels used and an interval
// at 0; channel 4's delay is larger still, but it has no intervals, so the
// pre-roll is channel 1's 0.50 s.
const char kExperiment[] = R"({"experiment_time_ms": 2000, "channels": [
    {"channel": 1, "intervals": [[0, 400], [1000, 1500]]},
    {"channel": 2, "intervals": [[200, 800]]},
    {"channel": 3, "intervals": [[600, 2000]]}]})";
const char kRig[] = R"({"delay_s": [0.5, 0.3, 0, 1, 0, 0, 0, 0], "flow_ml_per_min": 2, "chamber_ul": 100})";
constexpr int kPreRollMs = 500;

// Valve time = chamber time + pre-roll - the channel's delay.
struct ValveEvent {
    int ms;
    int state;
};
const ValveEvent kCompensated[] = {
    {0 + kPreRollMs - 500, 0x01},     // channel 1 opens
    {200 + kPreRollMs - 300, 0x02},   // channel 2 opens as channel 1 closes (400 + 500 - 500)
    {800 + kPreRollMs - 300, 0x01},   // channel 2 closes as channel 1 opens again (1000 + 500 - 500)
    {600 + kPreRollMs - 0, 0x05},     // channel 3 opens
    {1500 + kPreRollMs - 500, 0x04},  // channel 1 closes
    {2000 + kPreRollMs - 0, 0x00},    // channel 3 closes
};

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

int HexByte(const std::string& data, std::size_t at) { return std::stoi(data.substr(at, 2), nullptr, 16); }

class TransitCliTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        experiment = Build(kExperiment);
        rig = Write("rig.json", kRig);
    }

    // A vantor4-emu logging to emu.log; its device name.
    std::string StartEmulator() {
        emu = std::make_unique<ChildProcess>(std::vector<std::string>{
            VANTOR4_EMU, "--socket", (dir / "emu.sock").string(), "--log", (dir / "emu.log").string()});
        EXPECT_TRUE(emu->SaysLine("listening on"));
        return "emulator:" + (dir / "emu.sock").string();
    }

    // The output reports the emulator received, once it has gone.
    std::vector<EmulatorLogEntry> Received() {
        emu->WriteLine("quit");  // its log is complete once it has gone
        EXPECT_EQ(emu->Wait(), 0);
        return OutputReports(ReadEmulatorLog(dir / "emu.log"));
    }

    fs::path experiment, rig;
    std::unique_ptr<ChildProcess> emu;
};

// The output-state reports among those received.
std::vector<EmulatorLogEntry> States(const std::vector<EmulatorLogEntry>& reports) {
    std::vector<EmulatorLogEntry> states;
    std::copy_if(reports.begin(), reports.end(), std::back_inserter(states),
                 [](const EmulatorLogEntry& e) { return e.data.rfind("0080cc", 0) == 0; });
    return states;
}

}  // namespace

TEST_F(TransitCliTest, CheckPrintsTheDelaysAndTheValveTableACompensatedRunSends) {
    const CliResult plain = Run({"check", experiment});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_NE(plain.out.find("4 intervals"), std::string::npos) << plain.out;
    const std::string delays = Lines({
        "channel 1: transit delay 0.50 s",
        "channel 2: transit delay 0.30 s",
        "channel 3: transit delay 0.00 s",
        "channel 4: transit delay 1.00 s (no intervals)",
        "channel 5: transit delay 0.00 s (no intervals)",
        "channel 6: transit delay 0.00 s (no intervals)",
        "channel 7: transit delay 0.00 s (no intervals)",
        "channel 8: transit delay 0.00 s (no intervals)",
        "chamber: exchange time τ 3.00 s (100 µl at 2 ml/min)",
    });
    const std::string table = Lines({
        "compensated: pre-roll 0.50 s, the run takes 00:00:02.50; 6 valve events",
        "  00:00:00.00  tick 0  0x01",
        "  00:00:00.40  tick 20  0x02",
        "  00:00:01.00  tick 50  0x01",
        "  00:00:01.10  tick 55  0x05",
        "  00:00:01.50  tick 75  0x04",
        "  00:00:02.50  tick 125  0x00",
    });

    const CliResult withRig = Run({"check", experiment, "--rig", rig});
    EXPECT_EQ(withRig.exitCode, 0) << withRig.err;
    EXPECT_EQ(withRig.out, plain.out + delays);
    const CliResult compensated = Run({"check", experiment, "--rig", rig, "--compensate"});
    EXPECT_EQ(compensated.exitCode, 0) << compensated.err;
    EXPECT_EQ(compensated.out, plain.out + delays + table);
    EXPECT_EQ(compensated.err, "");

    // The rig may come from standard input; the experiment then cannot.
    const CliResult piped = Shell("\"$CLI\" check '" + experiment.string() + "' --rig - --compensate < rig.json");
    EXPECT_EQ(piped.out, compensated.out) << piped.err;
    const CliResult both = Shell("\"$CLI\" check - --rig - < rig.json");
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_EQ(both.err, "vantor4-cli: the experiment and the rig cannot both be read from standard input\n");
}

TEST_F(TransitCliTest, RigOptionsThatCannotBeUsedAreRefused) {
    const std::string nobody = "emulator:" + (dir / "nobody.sock").string();
    const std::string bad = Write("bad.json", R"({"delay_s": [0, 0, 0, 0, 0, 0, 0, 0], "colour": 1})").string();
    const std::string badSays = "vantor4-cli: " + bad + ": unknown key \"colour\"\n";
    struct Case {
        std::vector<std::string> args;
        std::string says;  // the whole of standard error, or its start when it ends in no line break
    };
    const Case cases[] = {
        {{"check", experiment, "--compensate"}, "vantor4-cli: check: --compensate requires --rig"},
        {{"run", experiment, "--compensate", "--device", nobody}, "vantor4-cli: run: --compensate requires --rig"},
        {{"download", experiment, "--compensate", "--device", nobody},
         "vantor4-cli: download: --compensate requires --rig"},
        {{"serve", "--compensate", "--device", nobody}, "vantor4-cli: serve: --compensate requires --rig"},
        // The rig is read before the controller is looked for.
        {{"check", experiment, "--rig", bad}, badSays},
        {{"run", experiment, "--rig", bad, "--compensate", "--device", nobody}, badSays},
        {{"download", experiment, "--rig", bad, "--compensate", "--device", nobody}, badSays},
        {{"serve", "--rig", bad, "--device", nobody}, badSays},
        {{"check", experiment, "--rig", (dir / "none.json").string()},
         "vantor4-cli: cannot read " + (dir / "none.json").string() + ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args[0] << ": " << r.err;
        EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
    for (const char* command : {"check", "run", "download", "serve"}) {
        const CliResult help = Run({command, "--help"});
        EXPECT_NE(help.out.find("--rig RIG"), std::string::npos) << command << ": " << help.out;
        EXPECT_NE(help.out.find("--compensate"), std::string::npos) << command;
    }
}

// The controller's log, not the program's belief: each output report comes
// at its valve time to the tick. Times are measured from the least late
// report (a report can be late, never early); a report less than a tick
// late is in its tick, however the machine delays it within that tick. The
// tick each report went out at is the record's, exact.
TEST_F(TransitCliTest, ACompensatedRunSendsEachValveEarlierByItsDelay) {
    const std::string device = StartEmulator();
    const fs::path record = dir / "run.csv";
    const CliResult r = Run({"run", experiment, "--device", device, "--rig", rig, "--compensate", "--record", record,
                             "--no-events"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("running " + experiment.string() +
                         ": 00:00:02.00, compensated for transit delays, after a pre-roll of 0.50 s\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("elapsed 00:00:00\nelapsed 00:00:01\nelapsed 00:00:02\nrun over\n"), std::string::npos)
        << r.out;

    const std::vector<EmulatorLogEntry> states = States(Received());
    ASSERT_EQ(states.size(), 1 + std::size(kCompensated));
    // The compensated plan's state at the pre-roll's start: channel 1 opens then.
    EXPECT_EQ(states[0].data, "0080cc01");
    std::int64_t zero = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < std::size(kCompensated); ++i) {
        zero = std::min(zero, states[i + 1].tNs - std::int64_t(kCompensated[i].ms) * 1'000'000);
    }
    for (std::size_t i = 0; i < std::size(kCompensated); ++i) {
        const EmulatorLogEntry& got = states[i + 1];
        EXPECT_EQ(HexByte(got.data, 6), kCompensated[i].state) << i;
        const double lateMs = double(got.tNs - std::int64_t(kCompensated[i].ms) * 1'000'000 - zero) / 1e6;
        EXPECT_LT(lateMs, TICK_MS) << "event " << i << " at valve time " << kCompensated[i].ms << " ms";
    }

    const std::string text = ReadFileText(record);
    EXPECT_NE(text.find("\ntransit_delay_s,,,,0.50,0.30,0.00,1.00,0.00,0.00,0.00,0.00,\n"), std::string::npos)
        << text;
    const RunRecordContents contents = ReadRunRecord(record);
    EXPECT_EQ(contents.header.at("transit_compensated"), "yes");
    EXPECT_EQ(contents.header.at("pre_roll_s"), "0.50");
    std::vector<int> ticks;
    for (const RunRecordLine& line : contents.states) ticks.push_back(line.tick);
    EXPECT_EQ(ticks, (std::vector<int>{0, 0, 20, 50, 55, 75, 125}));
}

// A rig without --compensate is recorded; the valves keep the experiment's times.
TEST_F(TransitCliTest, ARigWithoutCompensationIsOnlyRecorded) {
    const std::string device = StartEmulator();
    const fs::path file = Build(R"({"experiment_time_ms": 200, "channels": [
        {"channel": 1, "intervals": [[0, 100]]}]})", "short.kdx");
    const fs::path record = dir / "run.csv";
    const CliResult r = Run({"run", file, "--device", device, "--rig", rig, "--record", record, "--no-events"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("running " + file.string() + ": 00:00:00.20\n"), std::string::npos) << r.out;

    const std::vector<EmulatorLogEntry> states = States(Received());
    std::vector<std::string> data;
    for (const EmulatorLogEntry& e : states) data.push_back(e.data);
    ASSERT_EQ(data, (std::vector<std::string>{"0080cc01", "0080cc01", "0080cc00"}));  // the run's start, its events
    // From the run's start (its report goes out as the clock starts), not from the event at 0, which its
    // worker sends once started: late by as long as a thread takes to start, under a sanitizer most of a tick.
    const double apartMs = double(states[2].tNs - states[0].tNs) / 1e6;
    EXPECT_GT(apartMs, 100 - TICK_MS);
    EXPECT_LT(apartMs, 100 + TICK_MS);

    const std::string text = ReadFileText(record);
    EXPECT_NE(text.find("\ntransit_delay_s,,,,0.50,0.30,0.00,1.00,0.00,0.00,0.00,0.00,\n"), std::string::npos)
        << text;
    const RunRecordContents contents = ReadRunRecord(record);
    EXPECT_EQ(contents.header.at("transit_compensated"), "no");
    EXPECT_EQ(contents.header.at("pre_roll_s"), "0.00");
}

// The image as the controller received it byte by byte: the compensated
// events, exact to the hundredth; the experiment's file is left as it was.
TEST_F(TransitCliTest, ACompensatedDownloadSendsTheValveTimesAndLeavesTheFile) {
    const std::string device = StartEmulator();
    const std::string before = ReadFileText(experiment);
    const CliResult r = Run({"download", experiment, "--device", device, "--rig", rig, "--compensate"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Download over (6 events, compensated for transit delays; manual mode selected); "
                         "an off-line run reaches the experiment's time 0 after its pre-roll of 0.50 s"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(ReadFileText(experiment), before);

    std::vector<int> counts, image;
    for (const EmulatorLogEntry& report : Received()) {
        EXPECT_EQ(report.error, "") << report.data;
        if (report.data.rfind("00dc", 0) == 0 || report.data.rfind("00dd", 0) == 0) {
            counts.push_back(HexByte(report.data, 4));
        }
        if (report.data.rfind("00ee", 0) == 0) image.push_back(HexByte(report.data, 4));
    }
    EXPECT_EQ(counts, std::vector<int>(6, int(std::size(kCompensated))));
    ASSERT_EQ(image.size(), 480u);
    for (std::size_t i = 0; i < std::size(kCompensated); ++i) {
        // Time bytes: hundredths, seconds, minutes, hours.
        const int* event = &image[5 * i];
        const int hundredths = event[0] + 100 * (event[1] + 60 * (event[2] + 60 * event[3]));
        EXPECT_EQ(hundredths * 10, kCompensated[i].ms) << i;
        EXPECT_EQ(event[4], kCompensated[i].state) << i;
    }
    EXPECT_TRUE(std::all_of(image.begin() + 5 * std::size(kCompensated), image.end(), [](int b) { return b == 0; }));
}
