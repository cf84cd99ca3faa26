#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tempdir.h"

// vantor4-cli run as a program by the tests: its exit code and output, in a
// folder of the test's own.
struct CliResult {
    int exitCode;
    std::string out;
    std::string err;
};

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.Path().empty());
        // The runs' records stay with the test's files.
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    }

    CliResult Run(const std::vector<std::string>& args, const std::string& env = "") const {
        std::string command = env + " '" + VANTOR4_CLI + "'";
        for (const std::string& a : args) command += " '" + a + "'";
        command += " > '" + (dir / "out").string() + "' 2> '" + (dir / "err").string() + "'";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFileText(dir / "out"),
                ReadFileText(dir / "err")};
    }

    // A shell command line (pipes, redirections) with the tool as $CLI.
    CliResult Shell(const std::string& line) const {
        const std::string command = "CLI='" + std::string(VANTOR4_CLI) + "'; cd '" + dir.string() + "' && (" +
                                    line + ") > '" + (dir / "out").string() + "' 2> '" + (dir / "err").string() + "'";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFileText(dir / "out"),
                ReadFileText(dir / "err")};
    }

    std::filesystem::path Write(const std::string& name, const std::string& content) const {
        std::ofstream(dir / name, std::ios::binary) << content;
        return dir / name;
    }

    // Builds an experiment from JSON and returns the file's path.
    std::filesystem::path Build(const std::string& experiment, const std::string& name = "e.kdx") const {
        const std::filesystem::path out = dir / name;
        const CliResult r = Run({"build", Write(name + ".json", experiment), out});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return out;
    }

    TempDir temp;
    const std::filesystem::path& dir = temp.Path();
};
