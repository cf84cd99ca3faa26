// The program's real window on an X server (Xvfb) runs an experiment
// started from the controller's own selector and run button, and closes
// cleanly; the controller's log judges what it received.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "childprocess.h"
#include "emulator/emulatorlogreader.h"
#include "runrecordreader.h"
#include "tempdir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The output reports in the log, once there are at least n (or on timeout).
std::vector<std::string> ReportsOnceThere(const fs::path& log, std::size_t n, int timeoutMs = 15'000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::string> data;
    for (;;) {
        data = fs::exists(log) ? ReportData(log) : std::vector<std::string>{};
        if (data.size() >= n || Clock::now() > deadline) return data;
        // The log is another process's file: it is looked at again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The standard deviation of a picture's pixels, 0 for a blank one.
double Spread(const fs::path& png) {
    ChildProcess convert({"convert", png.string(), "-format", "%[fx:standard_deviation]\n", "info:"});
    const auto line = convert.ReadLine(10'000);
    convert.Wait();
    return line ? std::stod(*line) : 0;
}

}  // namespace

TEST(WindowRunTest, RunStartedAtTheControllerGoesOutWholeAndTheWindowClosesCleanly) {
    TempDir dir;
    {
        std::ofstream json(dir / "e.json");
        json << R"({"experiment_time_ms": 1000, "channels": [
            {"channel": 2, "intervals": [[0, 400]]}, {"channel": 5, "intervals": [[200, 1000]]}]})";
    }
    ChildProcess build({VANTOR4_CLI, "build", (dir / "e.json").string(), (dir / "e.kdx").string()});
    ASSERT_EQ(build.Wait(), 0);

    ChildProcess xserver({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    const auto displayNumber = xserver.ReadLine(20'000);
    ASSERT_TRUE(displayNumber) << "Xvfb did not start";
    const std::string display = ":" + *displayNumber;

    const std::string socket = (dir / "emu.sock").string();
    ChildProcess emu({VANTOR4_EMU, "--socket", socket, "--log", (dir / "emu.log").string(), "--console"});
    ASSERT_TRUE(emu.SaysLine("listening on"));

    ChildProcess program({VANTOR4_GUI, "--device", "emulator:" + socket, (dir / "e.kdx").string()},
                         {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "XDG_CONFIG_HOME=" + (dir / "config").string(),
                          "XDG_DATA_HOME=" + (dir / "data").string()});
    // Opening the experiment selects Manual on the controller.
    ASSERT_EQ(ReportsOnceThere(dir / "emu.log", 2).size(), 2u) << "the program did not open the experiment";

    emu.WriteLine("mode 4");
    ASSERT_TRUE(emu.SaysLine("selector 4"));
    emu.WriteLine("run");
    const std::vector<std::string> expected = {
        "00870000", "00870000",  // Manual on opening; On-line then comes from the selector
        "00f00000", "0080cc02",  // the plan's state at the run's start
        "00f00000", "0080cc02", "00f00000", "0080cc12", "00f00000", "0080cc10",
        "00f00000", "0080cc00", "00840000"};
    EXPECT_EQ(ReportsOnceThere(dir / "emu.log", expected.size()), expected);

    const fs::path shot = dir / "window.png";
    ChildProcess import({"import", "-display", display, "-window", "root", shot.string()});
    ASSERT_EQ(import.Wait(), 0);
    EXPECT_GT(Spread(shot), 0.01) << "the screenshot is blank";

    program.Signal(SIGTERM);  // closes the window as the user would
    EXPECT_EQ(program.Wait(), 0);
    emu.WriteLine("quit");
    EXPECT_EQ(emu.Wait(), 0);
    xserver.Signal(SIGTERM);

    // The run's record, in the user's data folder.
    std::vector<fs::path> records;
    for (const auto& entry : fs::directory_iterator(dir / "data" / "vantor4" / "runs")) records.push_back(entry);
    ASSERT_EQ(records.size(), 1u);
    const RunRecordContents record = ReadRunRecord(records[0]);
    std::vector<int> states;
    for (const auto& line : record.states) states.push_back(line.state);
    EXPECT_EQ(states, (std::vector<int>{0x02, 0x02, 0x12, 0x10, 0x00}));  // the run's start, its events
    ASSERT_EQ(record.ends.size(), 1u);
    EXPECT_EQ(record.ends[0].detail, "reached its end");
    EXPECT_EQ(record.header.at("experiment"), (dir / "e.kdx").string());
}
