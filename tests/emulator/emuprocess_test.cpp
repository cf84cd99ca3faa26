// vantor4-emu run as a program, reached through the socket backend.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <thread>

#include "childprocess.h"
#include "device/reports.h"
#include "device/socketbackend.h"
#include "emulator/emulatorlogreader.h"
#include "tempdir.h"

TEST(EmuProcessTest, StartsWithoutOptionsAndAnswersState) {
    TempDir temp;
    // Puts the default socket in the test's own folder, away from an emulator that may be running
    // for the user.
    ChildProcess emu({VANTOR4_EMU}, {"XDG_RUNTIME_DIR=" + temp.Path().string()});
    const std::string socket = (temp / "vantor4-emu.sock").string();

    // Awaited first: the socket is there once this line is out.
    EXPECT_TRUE(emu.SaysLine("listening on " + socket));
    struct stat st;
    ASSERT_EQ(::stat(socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The mask drops the file type and leaves the permissions: read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    emu.WriteLine("state");
    EXPECT_TRUE(emu.SaysLine("selector 5 (Manual), valves 00000000"));
    // A bad argument gives an error line and the program goes on to take quit.
    emu.WriteLine("mode 9");
    EXPECT_TRUE(emu.SaysLine("error: mode takes"));
    emu.WriteLine("quit");
    EXPECT_EQ(emu.Wait(), 0);
    EXPECT_NE(::stat(socket.c_str(), &st), 0);  // the socket is gone with it
}

TEST(EmuProcessTest, ProgramsConnectThroughTheSocket) {
    TempDir temp;
    const std::string socket = (temp / "emu.sock").string();
    ChildProcess emu({VANTOR4_EMU, "--socket", socket, "--log", (temp / "emu.log").string(), "--mode", "4",
                      "--in-len", "9", "--out-len", "17"});
    ASSERT_TRUE(emu.SaysLine("listening on"));

    CSocketBackend backend(socket);
    CControllerLink link(&backend);
    ASSERT_TRUE(link.HidOpenDevice(true));
    // The link was told no lengths; it has them from the emulator, which got them as options.
    EXPECT_EQ(link.Caps().inputReportByteLength, 9);
    EXPECT_EQ(link.Caps().outputReportByteLength, 17);
    InputReport input;
    ASSERT_EQ(link.HidReadReport(input, 1'000), HidReadResult::Report);
    EXPECT_EQ(DecodeStatus(input).mode, MODE_ONLINE);
    EXPECT_EQ(SendModeSelection(link, MODE_HOSTMANUAL), 0);
    // A write is done when the socket took it; the emulator logs it a moment later.
    for (int i = 0; i < 200 && OutputReports(ReadEmulatorLog(temp / "emu.log")).size() < 2; ++i) {
        // 200 rounds of 10 ms allow about 2 s; two reports end it early, as a mode selection is
        // sent twice.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    emu.WriteLine("unplug");
    ASSERT_TRUE(emu.SaysLine("unplugged"));
    HidReadResult result = HidReadResult::Report;
    // Input reports sent before the unplugging may still be waiting, so they are read off until
    // the failure shows.
    for (int i = 0; i < 100 && result != HidReadResult::Failed; ++i) result = link.HidReadReport(input, 50);
    EXPECT_EQ(result, HidReadResult::Failed);
    // The program still runs, but has no controller to give.
    EXPECT_FALSE(link.HidOpenDevice(true));

    emu.WriteLine("plug");
    ASSERT_TRUE(emu.SaysLine("plugged in"));
    EXPECT_TRUE(link.HidOpenDevice(true));
    link.Close();
    emu.WriteLine("quit");
    EXPECT_EQ(emu.Wait(), 0);

    const auto reports = OutputReports(ReadEmulatorLog(temp / "emu.log"));
    // Read after the exit, when the log is complete.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].data, "00890000");
    EXPECT_EQ(reports[0].length, 17);
    EXPECT_EQ(reports[1].error, "");
}

TEST(EmuProcessTest, ControlSocketTakesTheSameCommands) {
    TempDir temp;
    const std::string control = (temp / "control.sock").string();
    ChildProcess emu({VANTOR4_EMU, "--socket", (temp / "emu.sock").string(), "--control", control});
    ASSERT_TRUE(emu.SaysLine("listening on"));

    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, control.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Both commands go in one write, so the emulator has to split them at the line ends.
    const char command[] = "mode 2\nstate\n";
    ASSERT_EQ(::write(fd, command, sizeof command - 1), ssize_t(sizeof command - 1));
    std::string replies;
    char chunk[256];
    // The replies may come in pieces; two line ends mean both are in.
    while (std::count(replies.begin(), replies.end(), '\n') < 2) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        replies.append(chunk, std::size_t(n));
    }
    ::close(fd);
    // The reply to mode and the start of the reply to state, in that order.
    EXPECT_NE(replies.find("selector 2 (TTL Control Input)\nselector 2 (TTL Control Input), valves"),
              std::string::npos)
        << replies;
}
