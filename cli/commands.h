#pragma once

#include <string>
#include <vector>

// The tool's commands. Each takes its own arguments and returns the exit
// code: 0 done, 2 bad input (with one line on stderr), 1 another failure.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitBadInput = 2;

int RunDump(const std::vector<std::string>& args);
int RunBuild(const std::vector<std::string>& args);
int RunResave(const std::vector<std::string>& args);
int RunCheck(const std::vector<std::string>& args);
int RunDevices(const std::vector<std::string>& args);
int RunMode(const std::vector<std::string>& args);
int RunDownload(const std::vector<std::string>& args);
int RunOfflineRun(const std::vector<std::string>& args);
int RunWatch(const std::vector<std::string>& args);
int RunRun(const std::vector<std::string>& args);

// Prints "vantor4-cli: message" on stderr and returns the exit code.
int Fail(int code, const std::string& message);
