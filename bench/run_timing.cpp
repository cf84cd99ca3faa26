// Times a whole on-line run the way a user makes one: starts vantor4-emu,
// builds a 20-second experiment of 48 intervals (96 distinct events) with
// vantor4-cli, runs it with `vantor4-cli run`, and reads the emulator's log.
// Prints how far each event's state report lies from the ideal 20 ms grid
// (after the best-fitting offset), the run-end report's delay after the last
// tick, and the CPU time of the run as a share of one core.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

pid_t Spawn(const std::vector<std::string>& argv, bool quiet) {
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

int Percentile(std::vector<double> v, double p, double& out) {
    if (v.empty()) return 1;
    std::sort(v.begin(), v.end());
    out = v[std::min(v.size() - 1, std::size_t(std::ceil(p * double(v.size()))) - (p > 0 ? 1 : 0))];
    return 0;
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("vantor4-run-timing-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string socket = (dir / "emu.sock").string();
    const std::string logPath = (dir / "emu.log").string();

    // 48 intervals, six per channel, 400 ms apart, each 190 ms long: 96 events, none sharing a hundredth.
    std::string json = R"({"experiment_time_ms": 20000, "channels": [)";
    for (int c = 0; c < 8; ++c) {
        json += std::string(c ? "," : "") + R"({"channel": )" + std::to_string(c + 1) + R"(, "intervals": [)";
        for (int k = c, first = 1; k < 48; k += 8, first = 0) {
            const int start = 200 + 400 * k;
            json += std::string(first ? "" : ",") + "[" + std::to_string(start) + "," + std::to_string(start + 190) + "]";
        }
        json += "]}";
    }
    json += "]}";
    std::ofstream(dir / "experiment.json") << json;

    const pid_t emu = Spawn({VANTOR4_EMU, "--socket", socket, "--log", logPath}, true);
    for (int i = 0; i < 100 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));

    int status = 0;
    const pid_t build = Spawn({VANTOR4_CLI, "build", (dir / "experiment.json").string(), (dir / "e.kdx").string()}, false);
    ::waitpid(build, &status, 0);
    if (status != 0) return 1;

    const auto started = std::chrono::steady_clock::now();
    const pid_t run = Spawn({VANTOR4_CLI, "run", (dir / "e.kdx").string(), "--device", "emulator:" + socket}, true);
    rusage usage{};
    ::wait4(run, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ::kill(emu, SIGTERM);
    ::waitpid(emu, nullptr, 0);
    if (status != 0) {
        std::printf("vantor4-cli run failed (status %d)\n", status);
        return 1;
    }

    // The state reports: the run-start one, then one per event; then the run end.
    std::vector<std::int64_t> states;
    std::int64_t runEnd = 0;
    std::ifstream in(logPath);
    for (std::string line; std::getline(in, line);) {
        const auto entry = nlohmann::json::parse(line);
        const std::string data = entry.value("data", "");
        if (data.rfind("0080cc", 0) == 0) states.push_back(entry["t_ns"].get<std::int64_t>());
        if (data == "00840000") runEnd = entry["t_ns"].get<std::int64_t>();
    }
    fs::remove_all(dir);
    if (states.size() != 97 || runEnd == 0) {
        std::printf("expected 97 state reports and a run end, found %zu and %s\n", states.size(),
                    runEnd ? "one" : "none");
        return 1;
    }

    // Event k's ideal time is its tick × 20 ms from an unknown start: fit the
    // start as the mean offset, then measure each event against the grid.
    std::vector<double> ideal;
    for (int k = 0; k < 48; ++k) {
        ideal.push_back((200 + 400 * k) / 20 * 20.0);
        ideal.push_back((390 + 400 * k) / 20 * 20.0);
    }
    std::sort(ideal.begin(), ideal.end());
    double offset = 0;
    for (int i = 0; i < 96; ++i) offset += states[std::size_t(i) + 1] / 1e6 - ideal[std::size_t(i)];
    offset /= 96;
    std::vector<double> deviation;
    for (int i = 0; i < 96; ++i) deviation.push_back(std::abs(states[std::size_t(i) + 1] / 1e6 - ideal[std::size_t(i)] - offset));
    double p50 = 0, p99 = 0, max = 0;
    Percentile(deviation, 0.5, p50);
    Percentile(deviation, 0.99, p99);
    max = *std::max_element(deviation.begin(), deviation.end());
    const auto worst = std::max_element(deviation.begin(), deviation.end()) - deviation.begin();
    const double endDelay = runEnd / 1e6 - (offset + 20'000.0);
    const double cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                        (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6) / wall * 100;

    std::printf("on-line run of 20 s, 48 intervals, 96 events (vantor4-cli run against vantor4-emu)\n");
    std::printf("  event deviation from the 20 ms grid: p50 %.3f ms, p99 %.3f ms, max %.3f ms (targets p99 <= 1, max <= 3)\n",
                p50, p99, max);
    std::printf("  the furthest is event %ld of 96, at %.0f ms\n", long(worst) + 1, ideal[std::size_t(worst)]);
    std::printf("  run-end report after the last tick:  %.3f ms (target 100 +- 10)\n", endDelay);
    std::printf("  CPU of the run: %.3f s user+system in %.3f s wall = %.2f %% of one core (target <= 2 %%)\n",
                usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6,
                wall, cpu);
    return 0;
}
