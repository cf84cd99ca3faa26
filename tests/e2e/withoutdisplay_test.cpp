// The program started where there is no display: it says so in one line
// instead of Qt's abort, and --help and --version still answer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "childprocess.h"

namespace {

struct Said {
    std::vector<std::string> lines;
    int status;
};

// vantor4 with args, its environment without DISPLAY, WAYLAND_DISPLAY and
// QT_QPA_PLATFORM; what it wrote on standard error (errors) or standard
// output, and its exit status.
Said RunWithoutDisplay(const std::vector<std::string>& args, bool errors) {
    std::vector<std::string> argv = {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                                     "sh", "-c", errors ? R"(exec "$0" "$@" 2>&1 >/dev/null)" : R"(exec "$0" "$@")",
                                     VANTOR4_GUI};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess program(argv);
    Said said;
    while (auto line = program.ReadLine(20'000)) said.lines.push_back(*line);
    said.status = program.Wait();
    return said;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(WithoutDisplayTest, SaysWhatIsMissingAndWhatWorksInOneLineAndExits2) {
    const Said said = RunWithoutDisplay({}, true);
    EXPECT_EQ(said.status, 2);
    ASSERT_EQ(said.lines.size(), 1u);
    const std::string& line = said.lines[0];
    EXPECT_TRUE(Contains(line, "DISPLAY is not set")) << line;
    EXPECT_TRUE(Contains(line, "vantor4-cli")) << line;
    EXPECT_TRUE(Contains(line, "xvfb-run")) << line;
}

TEST(WithoutDisplayTest, HelpAndVersionNeedNoDisplay) {
    const Said version = RunWithoutDisplay({"--version"}, false);
    EXPECT_EQ(version.status, 0);
    ASSERT_EQ(version.lines.size(), 1u);
    EXPECT_EQ(version.lines[0].rfind("vantor4 ", 0), 0u) << version.lines[0];

    const Said help = RunWithoutDisplay({"--help"}, false);
    EXPECT_EQ(help.status, 0);
    const auto says = [&](const std::string& part) {
        for (const std::string& line : help.lines) {
            if (Contains(line, part)) return true;
        }
        return false;
    };
    EXPECT_TRUE(says("Usage: vantor4"));
    EXPECT_TRUE(says("--device"));
}
