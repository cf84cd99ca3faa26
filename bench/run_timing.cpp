// Times a whole on-line run the way a user makes one: starts vantor4-emu,
// builds a 20-second experiment of 48 intervals (96 distinct events) with
// vantor4-cli, runs it with `vantor4-cli run`, and reads the emulator's log.
// Prints how far each event's state report lies from the ideal 20 ms grid
// (after the best-fitting offset), the run-end report's delay after the last
// tick, and the CPU time of the run as a share of one core.
//
// Each round runs the experiment three times: without and with the run
// record (written to a file of the benchmark's own), and with the record
// while two subscribers follow the event stream and a TTL bridge sends each
// change to a peer, so that the record's and the stream's cost are seen
// beside the same machine's figures; with the record it also prints how far
// the record's times lie from the emulator's.
//
// While the run goes on, a bare 20 ms sleep loop in this process measures
// how late the machine itself wakes a thread on time: on a shared or
// virtual machine that lateness is a floor no program on it can go below,
// and the run's figures are only meaningful next to it.
//
// Usage: run_timing [--runs N]   (N rounds one after another, then a summary)

#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <zmq.hpp>

#include "bench/benchsupport.h"
#include "emulator/emulatorlogreader.h"

namespace fs = std::filesystem;

namespace {

constexpr double kTargetP99Ms = 1;
constexpr double kTargetMaxMs = 3;
constexpr double kTargetEndMs = 100;
constexpr double kTargetEndToleranceMs = 10;
constexpr double kTargetCpuPercent = 2;

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// A bare 20 ms loop on absolute deadlines, scheduled as the run's tick thread
// asks to be, recording how late each wake-up comes.
class MachineWitness {
public:
    MachineWitness() : m_thread([this] { Loop(); }) {}
    ~MachineWitness() { Stop(); }

    std::vector<double> Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        return m_lateMs;
    }

private:
    void Loop() {
        sched_param param{};
        param.sched_priority = 1;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        timespec next;
        clock_gettime(CLOCK_MONOTONIC, &next);
        while (!m_stop) {
            next.tv_nsec += 20'000'000;
            if (next.tv_nsec >= 1'000'000'000) {
                next.tv_nsec -= 1'000'000'000;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            m_lateMs.push_back(double(now.tv_sec - next.tv_sec) * 1e3 + double(now.tv_nsec - next.tv_nsec) / 1e6);
        }
    }

    std::atomic<bool> m_stop{false};
    std::vector<double> m_lateMs;
    std::thread m_thread;
};

struct RunFigures {
    Spread events;
    int worstEvent = 0;
    double worstAtMs = 0;
    double endDelayMs = 0;
    double cpuSeconds = 0, wallSeconds = 0, cpuPercent = 0;
    Spread machine;
    double recordOffByMs = -1;  // the record's times against the emulator's, at most; -1 without a record
    int streamed = -1;          // messages the two subscribers received; -1 without the stream
    int bridged = -1;           // messages the bridge's peer answered
};

// The record's state lines: their offsets in µs, and its monotonic start in ns.
struct RecordTimes {
    std::int64_t startNs = 0;
    std::vector<std::int64_t> offsetsUs;
};

RecordTimes ReadRecordTimes(const fs::path& path) {
    RecordTimes times;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("monotonic_start,", 0) == 0) {
            const std::string seconds = line.substr(line.rfind(',') + 1);
            const std::size_t dot = seconds.find('.');
            times.startNs = std::stoll(seconds.substr(0, dot)) * 1'000'000'000 + std::stoll(seconds.substr(dot + 1));
        } else if (line.rfind("state,", 0) == 0) {
            const std::size_t tick = line.find(',') + 1;
            const std::size_t offset = line.find(',', tick) + 1;
            times.offsetsUs.push_back(std::stoll(line.substr(offset, line.find(',', offset) - offset)));
        }
    }
    return times;
}

std::vector<double> IdealEventTimesMs() {
    std::vector<double> ideal;
    for (int k = 0; k < 48; ++k) {
        ideal.push_back((200 + 400 * k) / 20 * 20.0);
        ideal.push_back((390 + 400 * k) / 20 * 20.0);
    }
    std::sort(ideal.begin(), ideal.end());
    return ideal;
}

// What a round's run is made with.
enum class RunKind { Plain, Record, Stream };
const char* const kKindNames[] = {"without record", "with record", "with stream"};

// Two subscribers that read the event stream and a TTL bridge's peer that
// answers each message, as a rig with a recording program has them.
class StreamListeners {
public:
    StreamListeners(const std::string& events, const std::string& bridge) {
        for (int i = 0; i < 2; ++i) {
            m_threads.emplace_back([this, events] {
                zmq::socket_t sub(m_context, zmq::socket_type::sub);
                sub.set(zmq::sockopt::subscribe, "");
                sub.set(zmq::sockopt::rcvtimeo, 100);
                sub.connect(events);
                while (!m_stop) {
                    zmq::message_t part;
                    if (sub.recv(part) && !part.more()) ++m_received;
                }
            });
        }
        m_threads.emplace_back([this, bridge] {
            zmq::socket_t rep(m_context, zmq::socket_type::rep);
            rep.set(zmq::sockopt::rcvtimeo, 100);
            rep.bind(bridge);
            while (!m_stop) {
                zmq::message_t request;
                if (!rep.recv(request)) continue;
                ++m_bridged;
                rep.send(zmq::str_buffer("ok"));
            }
        });
    }
    ~StreamListeners() {
        m_stop = true;
        for (std::thread& thread : m_threads) thread.join();
    }
    int Received() const { return m_received; }
    int Bridged() const { return m_bridged; }

private:
    zmq::context_t m_context;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_received{0};
    std::atomic<int> m_bridged{0};
    std::vector<std::thread> m_threads;
};

std::optional<RunFigures> RunOnce(const fs::path& dir, RunKind kind) {
    const bool record = kind != RunKind::Plain;
    const std::string socket = (dir / "emu.sock").string();
    const std::string logPath = (dir / "emu.log").string();
    const fs::path recordPath = dir / "record.csv";
    fs::remove(logPath);
    fs::remove(recordPath);
    std::vector<std::string> run = {VANTOR4_CLI, "run", (dir / "e.kdx").string(), "--device", "emulator:" + socket};
    if (record) {
        run.insert(run.end(), {"--record", recordPath.string()});
    } else {
        run.push_back("--no-record");
    }
    const std::string events = "ipc://" + (dir / "events").string();
    const std::string bridge = "ipc://" + (dir / "bridge").string();
    std::optional<StreamListeners> listeners;
    if (kind == RunKind::Stream) {
        run.insert(run.end(), {"--events", events, "--ttl-bridge", bridge});
        listeners.emplace(events, bridge);
    } else {
        run.push_back("--no-events");
    }

    const pid_t emu = SpawnBenchProcess({VANTOR4_EMU, "--socket", socket, "--log", logPath}, true);
    for (int i = 0; i < 100 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));

    RunFigures figures;
    int status = 0;
    std::vector<double> machineLate;
    {
        MachineWitness witness;
        const auto started = std::chrono::steady_clock::now();
        const pid_t runner = SpawnBenchProcess(run, true);
        rusage usage{};
        ::wait4(runner, &status, 0, &usage);
        figures.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        machineLate = witness.Stop();
        figures.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
        figures.cpuPercent = figures.cpuSeconds / figures.wallSeconds * 100;
    }
    StopBenchProcess(emu);
    if (listeners) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last messages arrive
        figures.streamed = listeners->Received();
        figures.bridged = listeners->Bridged();
        listeners.reset();
    }
    if (status != 0) {
        std::printf("vantor4-cli run failed (status %d)\n", status);
        return std::nullopt;
    }

    // The state reports: the run-start one, then one per event; then the run end.
    std::vector<std::int64_t> states;
    std::int64_t runEnd = 0;
    for (const EmulatorLogEntry& report : OutputReports(ReadEmulatorLog(logPath))) {
        if (report.data.rfind("0080cc", 0) == 0) states.push_back(report.tNs);
        if (report.data == "00840000") runEnd = report.tNs;
    }
    if (states.size() != 97 || runEnd == 0) {
        std::printf("expected 97 state reports and a run end, found %zu and %s\n", states.size(), runEnd ? "one" : "none");
        return std::nullopt;
    }

    // Event k's ideal time is its tick × 20 ms from an unknown start: fit the
    // start as the mean offset, then measure each event against the grid.
    const std::vector<double> ideal = IdealEventTimesMs();
    double offset = 0;
    for (std::size_t i = 0; i < ideal.size(); ++i) offset += double(states[i + 1]) / 1e6 - ideal[i];
    offset /= double(ideal.size());
    std::vector<double> deviation;
    for (std::size_t i = 0; i < ideal.size(); ++i) deviation.push_back(std::abs(double(states[i + 1]) / 1e6 - ideal[i] - offset));
    figures.events = SpreadOf(deviation);
    const auto worst = std::size_t(std::max_element(deviation.begin(), deviation.end()) - deviation.begin());
    figures.worstEvent = int(worst) + 1;
    figures.worstAtMs = ideal[worst];
    figures.endDelayMs = double(runEnd) / 1e6 - (offset + 20'000.0);
    figures.machine = SpreadOf(machineLate);

    if (record) {
        const RecordTimes times = ReadRecordTimes(recordPath);
        if (times.offsetsUs.size() != states.size()) {
            std::printf("the record has %zu state lines for %zu state reports\n", times.offsetsUs.size(), states.size());
            return std::nullopt;
        }
        figures.recordOffByMs = 0;
        for (std::size_t i = 0; i < states.size(); ++i) {
            const double off = std::abs(double(states[i] - times.startNs) / 1e3 - double(times.offsetsUs[i])) / 1e3;
            figures.recordOffByMs = std::max(figures.recordOffByMs, off);
        }
    }
    return figures;
}

bool EventsMet(const Spread& s) { return s.p99 <= kTargetP99Ms && s.max <= kTargetMaxMs; }
bool EndMet(const RunFigures& f) { return std::abs(f.endDelayMs - kTargetEndMs) <= kTargetEndToleranceMs; }
bool CpuMet(const RunFigures& f) { return f.cpuPercent <= kTargetCpuPercent; }

void Print(const RunFigures& f) {
    std::printf("  event deviation from the 20 ms grid: p50 %.3f ms, p99 %.3f ms, max %.3f ms (targets p99 <= %.0f, max <= %.0f)\n",
                f.events.p50, f.events.p99, f.events.max, kTargetP99Ms, kTargetMaxMs);
    std::printf("  the furthest is event %d of 96, at %.0f ms\n", f.worstEvent, f.worstAtMs);
    std::printf("  run-end report after the last tick:  %.3f ms (target %.0f +- %.0f)\n", f.endDelayMs, kTargetEndMs,
                kTargetEndToleranceMs);
    std::printf("  CPU of the run: %.3f s user+system in %.3f s wall = %.2f %% of one core (target <= %.0f %%)\n",
                f.cpuSeconds, f.wallSeconds, f.cpuPercent, kTargetCpuPercent);
    std::printf("  this machine meanwhile: a bare 20 ms sleep loop woke late by p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                f.machine.p50, f.machine.p99, f.machine.max);
    if (f.recordOffByMs >= 0) {
        std::printf("  the record's times against the emulator's: at most %.3f ms apart\n", f.recordOffByMs);
    }
    if (f.streamed >= 0) {
        std::printf("  the two subscribers received %d messages, the bridge's peer answered %d\n", f.streamed,
                    f.bridged);
    }
}

double Median(std::vector<double> v) { return Percentile(std::move(v), 0.5); }

// The medians over the rounds of one kind of run.
void PrintMedians(const char* kind, const std::vector<RunFigures>& runs) {
    auto median = [&](auto field) {
        std::vector<double> v;
        for (const RunFigures& f : runs) v.push_back(field(f));
        return Median(v);
    };
    std::printf("  %-14s p50 %.3f  p99 %.3f  max %.3f ms | run end %.3f ms | CPU %.2f %% | machine max %.3f ms\n", kind,
                median([](const RunFigures& f) { return f.events.p50; }),
                median([](const RunFigures& f) { return f.events.p99; }),
                median([](const RunFigures& f) { return f.events.max; }),
                median([](const RunFigures& f) { return f.endDelayMs; }),
                median([](const RunFigures& f) { return f.cpuPercent; }),
                median([](const RunFigures& f) { return f.machine.max; }));
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 1;
    if (argc == 3 && std::string(argv[1]) == "--runs") runs = std::atoi(argv[2]);
    if (argc != 1 && (argc != 3 || runs < 1)) {
        std::fprintf(stderr, "usage: run_timing [--runs N]\n");
        return 2;
    }

    const fs::path dir = fs::temp_directory_path() / ("vantor4-run-timing-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The event stream's endpoint is in it: a folder only its owner may enter.
    fs::permissions(dir, fs::perms::owner_all);
    // The records a run also keeps in the records folder stay with the benchmark's files.
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    if (!BuildBenchExperiment(VANTOR4_CLI, dir)) {
        fs::remove_all(dir);
        return 1;
    }

    std::printf("on-line run of 20 s, 48 intervals, 96 events (vantor4-cli run against vantor4-emu)\n");
    const char* const headings[] = {"without a run record", "with the run record",
                                    "with the run record, two subscribers to the event stream and a TTL bridge"};
    std::vector<RunFigures> all, byKind[3];
    for (int i = 1; i <= runs; ++i) {
        for (const RunKind kind : {RunKind::Plain, RunKind::Record, RunKind::Stream}) {
            std::printf("round %d of %d, %s\n", i, runs, headings[int(kind)]);
            const auto figures = RunOnce(dir, kind);
            if (!figures) {
                fs::remove_all(dir);
                return 1;
            }
            Print(*figures);
            all.push_back(*figures);
            byKind[int(kind)].push_back(*figures);
        }
    }
    fs::remove_all(dir);
    std::printf("medians over %d rounds (event deviation from the grid):\n", runs);
    for (const RunKind kind : {RunKind::Plain, RunKind::Record, RunKind::Stream}) {
        PrintMedians(kKindNames[int(kind)], byKind[int(kind)]);
    }

    {
        auto count = [&](auto met) { return std::count_if(all.begin(), all.end(), met); };
        std::printf("targets met in %zu runs: event timing %ld, run end %ld, CPU %ld; "
                    "the bare loop's own lateness stayed within %.0f ms in %ld\n",
                    all.size(), count([](const RunFigures& f) { return EventsMet(f.events); }), count(EndMet), count(CpuMet),
                    kTargetMaxMs, count([](const RunFigures& f) { return f.machine.max <= kTargetMaxMs; }));
    }
    return 0;
}
