#pragma once

#include <string>

#include "run/stopstate.h"

// The tool's commands, called with their parsed arguments. Each returns the
// exit code: 0 done, 2 bad input (with one line on stderr), 1 another
// failure, 130 a download stopped by the user.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitBadInput = 2;
constexpr int kExitInterrupted = 130;

// "-" stands for standard input where a file is read and for standard output
// where one is written.
int RunDump(const std::string& file);
int RunBuild(const std::string& experimentJson, const std::string& output);
int RunResave(const std::string& input, const std::string& output);
int RunCheck(const std::string& file);

// device: the name given to --device (hid, emulator, emulator:PATH).
int RunDevices(const std::string& device);
int RunMode(const std::string& device, const std::string& mode);
int RunDownload(const std::string& device, const std::string& file, const std::string& modeAfter);
int RunOfflineRun(const std::string& device);
int RunWatch(const std::string& device);
struct RunOptions {
    std::string recordFile;  // a copy of the run's record; empty: only the one in the records folder
    bool noRecord = false;   // no record at all
    StopState afterStop;     // the valves' state after a stop (Ctrl+C)
};
int RunRun(const std::string& device, const std::string& file, const RunOptions& options);

// Prints "vantor4-cli: message" on stderr and returns the exit code.
int Fail(int code, const std::string& message);
