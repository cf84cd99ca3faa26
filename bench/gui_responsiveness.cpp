// How the program window answers while it works: a 10 ms timer on the
// user-interface thread measures how late each of its firings comes (the
// delay the user would feel), and getrusage gives the CPU share of one core.
// Phases: the bare event loop (the machine's floor), the program connected
// and idle with an experiment open (the view polls every 30 ms), a whole
// 20-second on-line run with the view repainting its progress, and a
// download behind its progress dialog (about 16 s).
//
// Run on Qt's offscreen platform or under Xvfb:
//   QT_QPA_PLATFORM=offscreen build/bench/gui_responsiveness
// The controller is emulated in the benchmark's process unless
// VANTOR4_DEVICE names another (emulator:PATH for a vantor4-emu).

#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "app/commandids.h"
#include "app/mainframe.h"
#include "app/tavirapp.h"
#include "model/tavirdoc.h"
#include "model/unit.h"
#include "run/runengine.h"
#include "timeline/tavirview.h"

namespace {

constexpr int kProbeMs = 10;
constexpr double kTargetP99Ms = 5;
constexpr double kTargetMaxMs = 50;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop until done() holds or timeoutMs passes, sleeping
// between events as the program's own loop does.
void RunUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    check.start(50);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
}

// Measures the probe's lateness and the CPU share while phase() runs.
void Measure(const char* name, const std::function<void()>& phase, const char* cpuTarget = nullptr) {
    std::vector<double> late;
    QElapsedTimer since;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        late.push_back(std::max(0.0, double(since.nsecsElapsed()) / 1e6 - kProbeMs));
        since.restart();
    });
    const double cpuBefore = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    since.start();
    probe.start(kProbeMs);
    phase();
    probe.stop();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    const double cpu = (CpuSeconds() - cpuBefore) / seconds * 100;
    std::sort(late.begin(), late.end());
    const double p99 = late.empty() ? 0 : late[std::size_t(double(late.size() - 1) * 0.99)];
    const double max = late.empty() ? 0 : late.back();
    std::printf("%-26s %6zu firings over %5.1f s: delay p50 %5.2f ms, p99 %6.2f ms, max %6.2f ms; CPU %5.2f %% of a core",
                name, late.size(), seconds, late.empty() ? 0 : late[late.size() / 2], p99, max, cpu);
    if (cpuTarget) std::printf(" (target under %s)", cpuTarget);
    std::printf("\n");
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    std::printf("UI-thread delay of a %d ms timer (targets: p99 under %.0f ms, max under %.0f ms)\n", kProbeMs,
                kTargetP99Ms, kTargetMaxMs);
    Measure("bare event loop (floor)", [] { RunUntil([] { return false; }, 5'000); });

    CTAVIRApp::Options options;
    // $VANTOR4_DEVICE (e.g. emulator:PATH for a vantor4-emu in a process of
    // its own, so its work is not counted as the program's), else in-process.
    const char* device = std::getenv("VANTOR4_DEVICE");
    options.device = device && *device ? device : "emulator";
    options.settingsFile = QStringLiteral("/tmp/vantor4-bench-settings.ini");
    CTAVIRApp app(std::move(options));
    if (!app.InitInstance(std::nullopt)) return 1;
    CMainFrame& frame = *app.MainFrame();
    frame.Action(Command::kFileNew)->trigger();
    CTAVIRDoc& doc = *app.GetActiveDoc();
    doc.m_nExpTime = 20'000;
    for (int channel = 0; channel < 8; ++channel) {
        auto unit = std::make_unique<CUnit>(channel);
        unit->m_nStart = channel * 2'000;
        unit->m_nStop = 20'000 - channel * 1'000;
        unit->m_nDuration = unit->m_nStop - unit->m_nStart;
        unit->m_fStart = float(unit->m_nStart) / 20'000.0f;
        unit->m_fStop = float(unit->m_nStop) / 20'000.0f;
        doc.m_units.push_back(std::move(unit));
    }
    app.TimeLineView()->OnSize(app.TimeLineView()->width(), app.TimeLineView()->height());
    RunUntil([&] { return doc.m_bReady; }, 10'000);

    Measure("connected, idle", [] { RunUntil([] { return false; }, 5'000); }, "1 %");

    frame.Action(Command::kModeOnline)->trigger();
    Measure(
        "on-line run of 20 s",
        [&] {
            frame.Action(Command::kRun)->trigger();
            RunUntil([&] { return doc.IsIdle(); }, 30'000);
        },
        "3 %");

    // The download ends with "Download over", answered as soon as it shows.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
    });
    answer.start(50);
    Measure("download", [&] { frame.Action(Command::kDownload)->trigger(); });
    doc.SetModifiedFlag(false);
    return 0;
}
