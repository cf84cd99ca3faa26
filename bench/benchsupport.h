#pragma once

// What the whole-run benchmarks share: starting the programs, the 20-second
// experiment of 96 events, and percentiles.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

inline pid_t SpawnBenchProcess(const std::vector<std::string>& argv, bool quiet) {
    std::fflush(stdout);  // or the child's copy of the buffer is written again
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (quiet) {
            std::freopen("/dev/null", "r", stdin);
            std::freopen("/dev/null", "w", stdout);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

// Runs a program to its end; its wait status.
inline int RunBenchProcess(const std::vector<std::string>& argv, bool quiet) {
    int status = 0;
    ::waitpid(SpawnBenchProcess(argv, quiet), &status, 0);
    return status;
}

inline void StopBenchProcess(pid_t pid) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// Waits up to 2 s for a program to make its socket.
inline void WaitForFile(const std::filesystem::path& path) {
    for (int i = 0; i < 100 && !std::filesystem::exists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Nearest rank: with 96 samples p99 is the largest.
inline double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto rank = std::size_t(std::ceil(p * double(v.size())));
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

struct Spread {
    double p50 = 0, p99 = 0, max = 0;
};

inline Spread SpreadOf(const std::vector<double>& v) {
    if (v.empty()) return {};
    return {Percentile(v, 0.5), Percentile(v, 0.99), *std::max_element(v.begin(), v.end())};
}

// 48 intervals, six per channel, 400 ms apart, each 190 ms long: 96 events,
// none sharing a hundredth, in 20 s.
inline std::string BenchExperimentJson() {
    std::string json = R"({"experiment_time_ms": 20000, "channels": [)";
    for (int c = 0; c < 8; ++c) {
        json += std::string(c ? "," : "") + R"({"channel": )" + std::to_string(c + 1) + R"(, "intervals": [)";
        for (int k = c, first = 1; k < 48; k += 8, first = 0) {
            const int start = 200 + 400 * k;
            json += std::string(first ? "" : ",") + "[" + std::to_string(start) + "," + std::to_string(start + 190) + "]";
        }
        json += "]}";
    }
    return json + "]}";
}

// The experiment built into dir/e.kdx with vantor4-cli; whether it was.
inline bool BuildBenchExperiment(const std::string& cli, const std::filesystem::path& dir) {
    std::ofstream(dir / "experiment.json") << BenchExperimentJson();
    return RunBenchProcess({cli, "build", (dir / "experiment.json").string(), (dir / "e.kdx").string()}, false) == 0;
}
