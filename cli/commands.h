#pragma once

#include <string>
#include <vector>

#include "clientsocket.h"
#include "remote/remoterig.h"
#include "rigfile.h"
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
// With a rig file, check also prints each channel's transit delay; with
// compensation, the pre-roll and the valve events a run or download sends.
int RunCheck(const std::string& file, const TransitOptions& transit);
// FILE, an experiment or a run record, as OUT's extension says (.tsv: an
// events table, OUT.tsv and its sidecar OUT.json; .pdf, .png, .svg: the
// experiment's page, with rigFile's transit delays when one is given).
int RunExport(const std::string& file, const std::string& output, const std::string& rigFile = {});

// device: the name given to --device (hid, emulator, emulator:PATH).
int RunDevices(const std::string& device);
int RunMode(const std::string& device, const std::string& mode);
// With compensation, the image sent holds the valve times the rig asks for.
int RunDownload(const std::string& device, const std::string& file, const std::string& modeAfter,
                const TransitOptions& transit);
int RunOfflineRun(const std::string& device);
int RunWatch(const std::string& device);
struct RunOptions {
    std::string recordFile;  // a copy of the run's record; empty: only the one in the records folder
    bool noRecord = false;   // no record at all
    StopState afterStop;     // the valves' state after a stop (Ctrl+C)
    RemoteOptions remote;    // where the run is published (its control socket is never opened)
    TransitOptions transit;  // the rig's delays, in the record and, compensated, in the valve times
};
int RunRun(const std::string& device, const std::string& file, const RunOptions& options);
// The headless rig server: connects, then obeys the control socket and
// publishes the event stream until SIGTERM or SIGINT.
struct ServeOptions {
    RemoteOptions remote;
    StopState afterStop;  // the valves' state after a stop
    TransitOptions transit;  // for every experiment the control socket opens
};
int RunServe(const std::string& device, const ServeOptions& options);

// The program's server. An empty endpoint: the default one in the private
// endpoint folder.
// One command (the words joined by single spaces) and its reply: 0 when it
// says "ok": true, 1 when false, 2 when none came within timeoutMs or it is
// not a JSON object with "ok".
int RunRemote(const ClientEndpoint& where, const std::vector<std::string>& words, int timeoutMs);
// The event stream as JSON lines until Ctrl+C or until standard output's
// reader goes; only the topics given (all when none).
int RunEvents(const ClientEndpoint& where, const std::vector<std::string>& topics);

// Prints "vantor4-cli: message" on stderr and returns the exit code.
int Fail(int code, const std::string& message);
