// Runs one whole download against the emulator and reports, from the
// emulator's log, how long it took and the shortest pause of each kind
// beside the pause the protocol asks for.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "device/reports.h"
#include "emulator/emulatorbackend.h"
#include "emulator/emulatorlog.h"
#include "emulator/emulatorlogreader.h"
#include "emulator/vantoremulator.h"

int main() {
    // The process id in the name keeps benchmarks running at the same time from sharing a log.
    const std::string logPath =
        (std::filesystem::temp_directory_path() / ("vantor4-download-" + std::to_string(::getpid()) + ".log")).string();
    std::vector<std::int64_t> times;
    {
        // The block ends before the log is read back: link, backend, emulator and log are
        // destroyed in that order.
        CEmulatorLog log;
        if (!log.Open(logPath)) return 1;
        CVantorEmulator emulator(EmulatorConfig{}, &log);
        CEmulatorBackend backend(emulator);
        CControllerLink link(&backend);
        if (!link.HidOpenDevice(true)) return 1;

        std::vector<std::uint8_t> image(482, 0);
        // The cast keeps the low eight bits, so the pattern wraps: i = 37 gives 259, stored as 3.
        for (int i = 0; i < 480; ++i) image[i] = std::uint8_t(i * 7);
        image[480] = 96;
        if (DownloadImage(link, image, MODE_MANUAL, nullptr) != DownloadResult::Done) return 1;
    }
    for (const EmulatorLogEntry& report : OutputReports(ReadEmulatorLog(logPath))) times.push_back(report.tNs);
    std::filesystem::remove(logPath);
    // One begin, five counts, one data, 480 bytes, one end and two mode selections make 490. The
    // indexes below are fixed and unchecked, up to times[489], so another count cannot go on.
    if (times.size() != 490) {
        std::printf("expected 490 reports in the log, found %zu\n", times.size());
        return 1;
    }

    struct Kind {
        const char* name;
        int first, last;  // gaps i -> i + 1 for i in [first, last]
        double asked;
    };
    // Gap i runs from report i to report i + 1. The bytes are reports 7 to 486, so gaps 7 to 485
    // are the 479 pauses between them.
    const Kind kinds[] = {
        {"begin -> first count", 0, 0, 10},       {"count -> count", 1, 4, 8},
        {"fifth count -> data", 5, 5, 100},       {"data -> first byte", 6, 6, 108},
        {"byte -> byte", 7, 485, 8},              {"last byte -> end", 486, 486, 100},
        {"end -> mode selection", 487, 487, 12'000},
    };
    std::printf("download: %zu reports logged, first to last %.3f s\n", times.size(),
                (times.back() - times.front()) / 1e9);
    for (const Kind& k : kinds) {
        double shortest = std::numeric_limits<double>::max();
        for (int i = k.first; i <= k.last; ++i) shortest = std::min(shortest, (times[i + 1] - times[i]) / 1e6);
        // The shortest gap decides, so a single early report is enough for SHORT. The verdict is
        // only printed; the exit status stays 0.
        std::printf("  %-24s shortest %9.3f ms (asked %6.0f ms) %s\n", k.name, shortest, k.asked,
                    shortest >= k.asked ? "ok" : "SHORT");
    }
    std::printf("  mode selection twice:    %.3f ms apart\n", (times[489] - times[488]) / 1e6);
    return 0;
}
