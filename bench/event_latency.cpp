// The event stream's delay over ipc://, in two parts: the program's own,
// from the moment a valve-state report is written to the controller to the
// moment its "valve" message is handed to ZeroMQ (the message's t_mono), and
// the transport, from t_mono to the moment a subscriber in another process
// has it. Runs the 20-second, 96-event experiment with
// `vantor4-cli run --events` against vantor4-emu and subscribes to it; the
// write moment is the record's monotonic_start plus the message's
// offset_us, both on CLOCK_MONOTONIC like t_mono and the receipt. (The
// subscriber joins as the program binds, so it may miss the first messages;
// the record has the start.)
//
// Beside it, at the same time, a bare ZeroMQ publisher in a process of its
// own sends a message of the same size every 20 ms over ipc:// to a
// subscriber in this process, as the stream's subscriber is: the machine's
// floor for a message between two processes woken by the kernel, with
// nothing of the program's on its way, to read the transport against.
//
// Usage: event_latency [--runs N]

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <zmq.hpp>

#include "bench/benchsupport.h"

namespace fs = std::filesystem;

namespace {

// The program's own part of a valve message's delay, at p99.
constexpr double kTargetOwnP99Ms = 0.5;

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A valve message as the subscriber had it, in ms on CLOCK_MONOTONIC.
struct ValveReceipt {
    double offsetMs;    // from the run's start to the report's write
    double stampedMs;   // t_mono: as the program handed the message to ZeroMQ
    double receivedMs;
};

// Subscribes to the run's stream.
class StreamWitness {
public:
    StreamWitness(zmq::context_t& context, const std::string& endpoint) : m_socket(context, zmq::socket_type::sub) {
        m_socket.set(zmq::sockopt::subscribe, "valve");
        m_socket.set(zmq::sockopt::rcvtimeo, 200);
        m_socket.set(zmq::sockopt::reconnect_ivl, 5);  // joins soon after the program binds
        m_socket.connect(endpoint);
        m_thread = std::thread([this] { Loop(); });
    }
    ~StreamWitness() { Stop(); }

    std::vector<ValveReceipt> Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        return m_received;
    }

private:
    void Loop() {
        while (!m_stop) {
            zmq::message_t topic, body;
            if (!m_socket.recv(topic) || !m_socket.recv(body)) continue;
            const double receivedMs = NowMs();
            const nlohmann::json message = nlohmann::json::parse(body.to_string_view(), nullptr, false);
            m_received.push_back(
                {message.value("offset_us", 0.0) / 1e3, message.value("t_mono", 0.0) * 1e3, receivedMs});
        }
    }

    zmq::socket_t m_socket;
    std::atomic<bool> m_stop{false};
    std::vector<ValveReceipt> m_received;
    std::thread m_thread;
};

// The record's monotonic_start in ms; -1 when it has none.
double RecordStartMs(const fs::path& record) {
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("monotonic_start,", 0) == 0) return std::stod(line.substr(line.rfind(',') + 1)) * 1e3;
    }
    return -1;
}

// The bare publisher of the floor, run as a process of its own: every 20 ms
// it makes a message like a valve message (a JSON object of its size) and
// sends it, each carrying the moment it was handed to ZeroMQ and how long
// making it took, until it is stopped. That time is the machine's floor for
// the program's own part: the same work with nothing of the program's.
int PublishFloor(const std::string& endpoint) {
    zmq::context_t context;
    zmq::socket_t pub(context, zmq::socket_type::pub);
    pub.bind(endpoint);
    auto next = std::chrono::steady_clock::now();
    for (std::uint64_t seq = 1;; ++seq) {
        next += std::chrono::milliseconds(20);
        std::this_thread::sleep_until(next);
        const double startMs = NowMs();
        const nlohmann::json message = {
            {"run", "20261216T035012Z-3fa9c2d1"}, {"tick", seq}, {"offset_us", seq * 20'000}, {"state", "0x05"},
            {"open", {1, 3}}, {"changed", {{{"channel", 3}, {"open", true}, {"drug", "ACh 10 uM"}}}},
            {"why", "event"}, {"pub", "9c41e07a5b3f28d6"}, {"seq", seq}, {"t_mono", startMs / 1e3},
            {"t_utc", "2026-12-16T03:50:17.184211+00:00"}};
        const std::string json = message.dump();
        const double handedMs = NowMs();
        const std::string body = std::to_string(handedMs) + " " + std::to_string(handedMs - startMs) + " " + json;
        pub.send(zmq::buffer(std::string_view("valve")), zmq::send_flags::sndmore | zmq::send_flags::dontwait);
        pub.send(zmq::buffer(body), zmq::send_flags::dontwait);
    }
}

// Subscribes to the bare publisher in another process, as the stream's
// subscriber does to the program: the same path with nothing of the
// program's on it.
class FloorWitness {
public:
    FloorWitness(zmq::context_t& context, const std::string& endpoint)
        : m_publisher(SpawnBenchProcess({SelfPath(), "--floor-publisher", endpoint}, true)),
          m_sub(context, zmq::socket_type::sub) {
        m_sub.set(zmq::sockopt::subscribe, "");
        m_sub.set(zmq::sockopt::rcvtimeo, 200);
        m_sub.set(zmq::sockopt::reconnect_ivl, 5);
        m_sub.connect(endpoint);
        m_receiver = std::thread([this] { Receive(); });
    }
    ~FloorWitness() { Stop(); }

    // The transport's floor: the delays from the hand-over to the receipt.
    std::vector<double> Stop() {
        if (m_publisher > 0) StopBenchProcess(std::exchange(m_publisher, 0));
        m_stop = true;
        if (m_receiver.joinable()) m_receiver.join();
        return m_delayMs;
    }
    // The own part's floor: how long the bare publisher took to make each message (after Stop).
    const std::vector<double>& WorkMs() const { return m_workMs; }

private:
    static std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

    void Receive() {
        while (!m_stop) {
            zmq::message_t topic, body;
            if (!m_sub.recv(topic) || !m_sub.recv(body)) continue;
            const double receivedMs = NowMs();
            double handedMs = 0;
            double workMs = 0;
            if (std::sscanf(std::string(body.to_string_view().substr(0, 64)).c_str(), "%lf %lf", &handedMs,
                            &workMs) != 2) {
                continue;
            }
            m_delayMs.push_back(receivedMs - handedMs);
            m_workMs.push_back(workMs);
        }
    }

    pid_t m_publisher;
    zmq::socket_t m_sub;
    std::atomic<bool> m_stop{false};
    std::vector<double> m_delayMs;
    std::vector<double> m_workMs;
    std::thread m_receiver;
};

// One line of the table: p50, p99 and max of the program's own part and of
// its floor (the bare publisher's making of a message), of the transport and
// of its floor (the bare publisher's messages).
void PrintRow(const std::string& label, const std::vector<double>& own, const std::vector<double>& ownFloor,
              const std::vector<double>& transport, const std::vector<double>& floor) {
    const Spread o = SpreadOf(own);
    const Spread w = SpreadOf(ownFloor);
    const Spread t = SpreadOf(transport);
    const Spread f = SpreadOf(floor);
    std::printf("%-9s %6zu  %7.3f %7.3f %7.3f   %7.3f %7.3f %7.3f   %7.3f %7.3f %7.3f   %6zu  %7.3f %7.3f %7.3f\n",
                label.c_str(), own.size(), o.p50, o.p99, o.max, w.p50, w.p99, w.max, t.p50, t.p99, t.max,
                floor.size(), f.p50, f.p99, f.max);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--floor-publisher") return PublishFloor(argv[2]);
    int runs = 3;
    if (argc == 3 && std::string(argv[1]) == "--runs") runs = std::atoi(argv[2]);
    if (argc != 1 && (argc != 3 || runs < 1)) {
        std::fprintf(stderr, "usage: event_latency [--runs N]\n");
        return 2;
    }
    const fs::path dir = fs::temp_directory_path() / ("vantor4-event-latency-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The stream's endpoint is in it: a folder only its owner may enter.
    fs::permissions(dir, fs::perms::owner_all);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    if (!BuildBenchExperiment(VANTOR4_CLI, dir)) {
        fs::remove_all(dir);
        return 1;
    }

    std::printf("valve messages over ipc:// to a subscriber in another process\n"
                "(vantor4-cli run --events, 20 s, 96 events, against vantor4-emu; %d runs)\n"
                "own part: the report's write to the message handed to ZeroMQ (t_mono)\n"
                "own floor: a bare process making a message of the same kind and size, every 20 ms\n"
                "transport: t_mono to the subscriber's receipt\n"
                "floor: that bare process's messages, PUB->SUB to this one, during the same run\n\n",
                runs);
    std::printf("%-9s %6s  %-23s   %-23s   %-23s   %6s  %s\n", "ms", "valve", "own part", "own floor", "transport",
                "bare", "floor");
    std::printf("%-9s %6s  %7s %7s %7s   %7s %7s %7s   %7s %7s %7s   %6s  %7s %7s %7s\n", "", "msgs", "p50", "p99",
                "max", "p50", "p99", "max", "p50", "p99", "max", "msgs", "p50", "p99", "max");
    zmq::context_t context;
    std::vector<double> own, ownFloor, transport, floor;
    for (int i = 1; i <= runs; ++i) {
        const std::string socket = (dir / "emu.sock").string();
        const std::string events = "ipc://" + (dir / "events").string();
        const pid_t emu = SpawnBenchProcess({VANTOR4_EMU, "--socket", socket}, true);
        WaitForFile(socket);
        StreamWitness witness(context, events);
        FloorWitness bare(context, "ipc://" + (dir / "floor").string());
        const fs::path record = dir / "record.csv";
        const int status = RunBenchProcess({VANTOR4_CLI, "run", (dir / "e.kdx").string(), "--device",
                                            "emulator:" + socket, "--record", record.string(), "--events", events},
                                           true);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last messages arrive
        const auto received = witness.Stop();
        const std::vector<double> runFloor = bare.Stop();
        StopBenchProcess(emu);
        const double startMs = RecordStartMs(record);
        // The first report (at the run's start) may go before the subscriber has joined.
        if (status != 0 || startMs < 0 || received.size() < 96) {
            std::printf("run %d: vantor4-cli run status %d, %zu valve messages of 97\n", i, status, received.size());
            fs::remove_all(dir);
            return 1;
        }
        std::vector<double> runOwn, runTransport;
        for (const ValveReceipt& r : received) {
            runOwn.push_back(r.stampedMs - (startMs + r.offsetMs));
            runTransport.push_back(r.receivedMs - r.stampedMs);
        }
        PrintRow("run " + std::to_string(i), runOwn, bare.WorkMs(), runTransport, runFloor);
        ownFloor.insert(ownFloor.end(), bare.WorkMs().begin(), bare.WorkMs().end());
        own.insert(own.end(), runOwn.begin(), runOwn.end());
        transport.insert(transport.end(), runTransport.begin(), runTransport.end());
        floor.insert(floor.end(), runFloor.begin(), runFloor.end());
    }
    fs::remove_all(dir);
    PrintRow("all runs", own, ownFloor, transport, floor);
    const double ownP99 = SpreadOf(own).p99;
    const double ownFloorP99 = SpreadOf(ownFloor).p99;
    std::printf("\nthe program's own part at p99: %.3f ms (target under %.1f ms): %s\n", ownP99, kTargetOwnP99Ms,
                ownP99 < kTargetOwnP99Ms ? "met" : "not met");
    // A machine whose own stalls pass the target cannot show it: what the program adds is what counts there.
    std::printf("the own part's p99 above its floor's (%.3f ms): %.3f ms (target under %.1f ms): %s\n", ownFloorP99,
                ownP99 - ownFloorP99, kTargetOwnP99Ms, ownP99 - ownFloorP99 < kTargetOwnP99Ms ? "met" : "not met");
    std::printf("the transport's p99 above the bare floor's: %.3f ms\n", SpreadOf(transport).p99 - SpreadOf(floor).p99);
    return 0;
}
