#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// The emulator's log (CEmulatorLog) read back by tests and benchmarks, one
// entry per line. Header only: its users link nlohmann_json.
struct EmulatorLogEntry {
    std::int64_t tNs = 0;
    std::string data;   // output reports: hex of the 4 meaningful bytes
    int length = 0;
    std::string what;   // output reports: what it asks for, "mode online", "valves 1,4 open", ...
    std::string error;  // why an output report was refused
    std::string event;  // "start", "connect", "valves", ... for the rest
    int state = -1;
    std::string source;
    int pid = 0;        // "start": the emulator's; "connect", "refused": the host's

    bool IsReport() const { return event.empty(); }
};

inline std::vector<EmulatorLogEntry> ReadEmulatorLog(const std::filesystem::path& path) {
    std::vector<EmulatorLogEntry> entries;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const nlohmann::json j = nlohmann::json::parse(line);
        EmulatorLogEntry e;
        e.tNs = j.at("t_ns").get<std::int64_t>();
        e.data = j.value("data", "");
        e.length = j.value("len", 0);
        e.what = j.value("what", "");
        e.error = j.value("error", "");
        e.event = j.value("event", "");
        e.state = j.value("state", -1);
        e.source = j.value("source", "");
        e.pid = j.value("pid", 0);
        entries.push_back(e);
    }
    return entries;
}

// The output reports alone, in order.
inline std::vector<EmulatorLogEntry> OutputReports(const std::vector<EmulatorLogEntry>& log) {
    std::vector<EmulatorLogEntry> out;
    for (const auto& e : log) {
        if (e.IsReport()) out.push_back(e);
    }
    return out;
}

// The data of the output reports in the log at path, in order (hex).
inline std::vector<std::string> ReportData(const std::filesystem::path& path) {
    std::vector<std::string> data;
    for (const auto& e : OutputReports(ReadEmulatorLog(path))) data.push_back(e.data);
    return data;
}
