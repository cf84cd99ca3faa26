// vantor4-cli run as a program: its output, files and exit codes.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "bytebuilder.h"
#include "childprocess.h"
#include "emulator/emulatorlogreader.h"
#include "tempdir.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct CliResult {
    int exitCode;
    std::string out;
    std::string err;
};

class CliTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(temp.Path().empty()); }

    CliResult Run(const std::vector<std::string>& args, const std::string& env = "") const {
        std::string command = env + " '" + VANTOR4_CLI + "'";
        for (const std::string& a : args) command += " '" + a + "'";
        command += " > '" + (dir / "out").string() + "' 2> '" + (dir / "err").string() + "'";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFileText(dir / "out"),
                ReadFileText(dir / "err")};
    }

    fs::path Write(const std::string& name, const std::string& content) const {
        std::ofstream(dir / name, std::ios::binary) << content;
        return dir / name;
    }

    // Builds an experiment from JSON and returns the file's path.
    fs::path Build(const std::string& experiment, const std::string& name = "e.kdx") const {
        const fs::path out = dir / name;
        const CliResult r = Run({"build", Write(name + ".json", experiment), out});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return out;
    }

    TempDir temp;
    const fs::path& dir = temp.Path();
};

const char kTwoChannels[] = R"({"experiment_time_ms": 60000, "channels": [
    {"channel": 1, "drug": "KCl", "intervals": [[1000, 2000]]},
    {"channel": 3, "drug": "Na\u00efve", "intervals": [[30000, 60000], [5000, 10000]]}]})";

}  // namespace

TEST_F(CliTest, BuildThenDump) {
    const fs::path file = Build(kTwoChannels);
    const CliResult r = Run({"dump", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json dump = json::parse(r.out);

    EXPECT_EQ(dump["time_stamp"], 0);
    EXPECT_EQ(dump["experiment_time_ms"], 60'000);
    ASSERT_EQ(dump["intervals"].size(), 3u);
    const json& first = dump["intervals"][0];
    EXPECT_EQ(first["channel"], 1);
    EXPECT_EQ(first["stop_ms"], 2'000);
    EXPECT_EQ(first["stop_tick"], 100);
    EXPECT_EQ(first["drug"], "KCl");
    EXPECT_EQ(first["drug_hex"], "4b436c");
    EXPECT_EQ(first["f_start"].get<float>(), 1'000.0f / 60'000.0f);  // reads back exactly
    const json& sorted = dump["intervals"][1];  // the channel's rows were sorted by start
    EXPECT_EQ(sorted["channel"], 3);
    EXPECT_EQ(sorted["start_ms"], 5'000);
    EXPECT_EQ(sorted["drug"], "Na\xC3\xAFve");

    ASSERT_EQ(dump["events"].size(), 6u);
    EXPECT_EQ(dump["events"][2]["time_ms"], 5'000);
    EXPECT_EQ(dump["events"][2]["state"], 0x04);
    EXPECT_EQ(dump["events"][2]["time_bytes"], json({0, 5, 0, 0}));
    const json& image = dump["download_image"];
    EXPECT_EQ(image["length"], 482);
    EXPECT_EQ(image["event_count"], 6);
    EXPECT_EQ(image["check_ok"], true);
    EXPECT_EQ(image["hex"].get<std::string>().size(), 964u);
}

TEST_F(CliTest, ResaveGivesTheSameBytes) {
    std::string many = R"({"experiment_time_ms": 3600000, "channels": [)";
    for (int ch = 1; ch <= 8; ++ch) {
        many += std::string(ch > 1 ? "," : "") + R"({"channel": )" + std::to_string(ch) +
                R"(, "drug": "drug )" + std::to_string(ch) + R"(", "intervals": [)";
        for (int k = 0; k < 6; ++k) {
            const int start = (ch * 6 + k) * 10'000;
            many += std::string(k ? "," : "") + "[" + std::to_string(start) + "," +
                    std::to_string(start + 5'005) + "]";
        }
        many += "]}";
    }
    many += "]}";
    for (const fs::path& file : {Build(kTwoChannels, "two.kdx"), Build(many, "many.kdx"),
                                 Build(R"({"experiment_time_ms": 0})", "empty.kdx")}) {
        const fs::path copy = dir / "copy.kdx";
        const CliResult r = Run({"resave", file, copy});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadFileText(copy), ReadFileText(file)) << file;
    }
    EXPECT_EQ(fs::file_size(dir / "empty.kdx"), 18u + 482u);  // the Apply compiled an empty image
}

TEST_F(CliTest, Check) {
    const CliResult r = Run({"check", Build(kTwoChannels)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("experiment time 00:01:00.00 (60000 ms), 3 intervals, 6 events, "
                         "download image ok (6 events)"),
              std::string::npos)
        << r.out;
}

TEST_F(CliTest, BadInputExitsWithTwoAndOneLine) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* says;
    };
    const std::string json = Write("e.json", kTwoChannels);
    const Case cases[] = {
        {"no command", {}, "no command"},
        {"unknown command", {"frobnicate"}, "unknown command"},
        {"missing argument", {"dump"}, "usage"},
        {"missing file", {"check", (dir / "none.kdx").string()}, "No such file"},
        {"not an experiment", {"dump", json}, "Not an experiment file"},
        {"not JSON", {"build", Write("bad.json", "{oops"), (dir / "x.kdx").string()}, "not valid JSON"},
        {"channel out of range",
         {"build", Write("c9.json", R"({"experiment_time_ms": 1000, "channels": [{"channel": 9}]})"),
          (dir / "x.kdx").string()},
         "channel must be 1 to 8"},
        {"invalid timetable",
         {"build",
          Write("ill.json", R"({"experiment_time_ms": 1000, "channels": [
              {"channel": 1, "intervals": [[0, 500]]},
              {"channel": 2, "intervals": [[0, 2000]]}]})"),
          (dir / "x.kdx").string()},
         "illegal data! (channel 2)"},
        {"more than 48 intervals",
         {"build",
          Write("49.json", [] {
              std::string s = R"({"experiment_time_ms": 60000, "channels": [{"channel": 1, "intervals": [)";
              for (int i = 0; i < 49; ++i) s += (i ? ",[" : "[") + std::to_string(i * 1'000) + "," + std::to_string(i * 1'000 + 500) + "]";
              return s + "]}]}";
          }()),
          (dir / "x.kdx").string()},
         "Perfusion degree already maximum! (channel 1)"},
    };
    for (const Case& c : cases) {
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.what;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "x.kdx"));
}

TEST_F(CliTest, DumpShowsForeignNamesAsLatin1) {
    ByteBuilder b;
    b.zeros(8).i32(60'000).u16(1).newClass("CUnit").unit(3, 0, 10, 0, 0, "Na\xEFve").u16(0).u16(0);
    const fs::path file = Write("foreign.kdx", std::string(b.bytes.begin(), b.bytes.end()));
    const CliResult r = Run({"dump", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json dump = json::parse(r.out);
    EXPECT_EQ(dump["intervals"][0]["drug"], "Na\xC3\xAFve");
    EXPECT_EQ(dump["intervals"][0]["drug_hex"], "4e61ef7665");
    EXPECT_EQ(dump["download_image"]["length"], 0);
    EXPECT_EQ(dump["download_image"]["check_ok"], false);
}

TEST_F(CliTest, Help) {
    const CliResult r = Run({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("build EXPERIMENT.json OUT"), std::string::npos);
}

// Reads lines until one contains text; false after the timeout.
TEST_F(CliTest, ControllerCommandsThroughTheEmulator) {
    const std::string socket = (dir / "emu.sock").string();
    ChildProcess emu({VANTOR4_EMU, "--socket", socket, "--log", (dir / "emu.log").string(), "--mode", "3"});
    ASSERT_TRUE(emu.SaysLine("listening on"));
    const std::string device = "emulator:" + socket;

    CliResult r = Run({"mode", "online", "--device", device});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "online mode selected\n");
    r = Run({"devices"}, "VANTOR4_DEVICE=" + device);
    EXPECT_NE(r.out.find("270F:0458  Vantor-4"), std::string::npos) << r.out;
    r = Run({"offline-run", "--device", device});
    EXPECT_EQ(r.exitCode, 0) << r.err;

    ChildProcess watch({VANTOR4_CLI, "watch", "--device", device});
    EXPECT_TRUE(watch.SaysLine("selector: offline"));
    emu.WriteLine("run");
    EXPECT_TRUE(watch.SaysLine("run requested"));
    emu.WriteLine("mode 4");
    EXPECT_TRUE(watch.SaysLine("selector: online"));
    watch.Signal(SIGINT);
    EXPECT_EQ(watch.Wait(), 0);

    emu.WriteLine("quit");  // its log is complete once it has gone
    ASSERT_EQ(emu.Wait(), 0);
    std::vector<std::string> data;
    for (const auto& e : OutputReports(ReadEmulatorLog(dir / "emu.log"))) data.push_back(e.data + e.error);
    // The off-line start has no program to start: the emulator refuses it and says so.
    ASSERT_EQ(data.size(), 4u);
    EXPECT_EQ(data[0], "00880000");
    EXPECT_EQ(data[1], "00880000");
    EXPECT_EQ(data[2], "00800000off-line start without a downloaded program");
}

TEST_F(CliTest, NoControllerExitsWithTwo) {
    const std::string device = "emulator:" + (dir / "nobody.sock").string();
    for (const char* command : {"mode", "offline-run", "watch"}) {
        std::vector<std::string> args = {command, "--device", device};
        if (std::string(command) == "mode") args.insert(args.begin() + 1, "manual");
        const CliResult r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << command;
        EXPECT_EQ(r.err, "vantor4-cli: Can't connect to Vantor-4! (device " + device + ")\n") << command;
    }
    const CliResult r = Run({"mode", "manual", "--device", "usb"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("unknown device"), std::string::npos);
}

TEST_F(CliTest, RunsAnExperimentOnline) {
    const std::string socket = (dir / "emu.sock").string();
    ChildProcess emu({VANTOR4_EMU, "--socket", socket, "--log", (dir / "emu.log").string()});
    ASSERT_TRUE(emu.SaysLine("listening on"));
    const fs::path file = Build(R"({"experiment_time_ms": 1000, "channels": [
        {"channel": 2, "intervals": [[0, 400]]}, {"channel": 5, "intervals": [[200, 1000]]}]})");

    const CliResult r = Run({"run", file, "--device", "emulator:" + socket});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("elapsed 00:00:01"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("run over"), std::string::npos) << r.out;

    emu.WriteLine("quit");  // its log is complete once it has gone
    ASSERT_EQ(emu.Wait(), 0);
    std::vector<std::string> sent;
    for (const auto& e : OutputReports(ReadEmulatorLog(dir / "emu.log"))) sent.push_back(e.data);
    const std::vector<std::string> expected = {
        "00870000", "00870000", "00880000", "00880000",  // Manual on opening, then On-line
        "00f00000", "0080cc00",                          // the state before the run
        "00f00000", "0080cc02", "00f00000", "0080cc12", "00f00000", "0080cc10",
        "00f00000", "0080cc00", "00840000"};
    EXPECT_EQ(sent, expected);
}

TEST_F(CliTest, InterruptStopsTheRun) {
    const std::string socket = (dir / "emu.sock").string();
    ChildProcess emu({VANTOR4_EMU, "--socket", socket, "--log", (dir / "emu.log").string()});
    ASSERT_TRUE(emu.SaysLine("listening on"));
    const fs::path file = Build(R"({"experiment_time_ms": 60000, "channels": [
        {"channel": 1, "intervals": [[0, 30000]]}]})");

    ChildProcess run({VANTOR4_CLI, "run", file.string(), "--device", "emulator:" + socket});
    ASSERT_TRUE(run.SaysLine("running"));
    run.Signal(SIGINT);
    EXPECT_TRUE(run.SaysLine("run stopped"));
    EXPECT_EQ(run.Wait(), 0);
    emu.WriteLine("quit");  // its log is complete once it has gone
    ASSERT_EQ(emu.Wait(), 0);
    const auto reports = OutputReports(ReadEmulatorLog(dir / "emu.log"));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().data, "00840000");
}
