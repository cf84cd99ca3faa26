// How the program window answers while it works: a 10 ms timer on the
// user-interface thread measures how late each of its firings comes (the
// delay the user would feel), and getrusage gives the CPU share of one core.
// Phases: the bare event loop (the machine's floor, measured in the same
// run), the program connected and idle with an experiment open (the view
// polls every 30 ms), a whole 20-second on-line run with the view
// repainting its progress, a download behind its progress dialog (about
// 16 s), a connect with Retry to a controller that does not answer (a
// vantor4-emu stopped with SIGSTOP: each probe waits for its greeting), and
// a controller connected but sending nothing (the emulator stopped after the
// connect). Each phase must keep the probe's p99 within the floor's p99 +
// 0.5 ms and its max within the floor's max + 5 ms; idle, connected, the
// program uses at most 0.5 % of a core, and during the run at most 1 %
// (above the floor's CPU, which is the probe's and the answering timer's own).
// A run's 20 ms clock costs CPU of its own on a virtual machine, whose every
// timer wake-up is dear: the benchmark also measures a bare thread that only
// sleeps to 20 ms deadlines, and shows what the run adds above that clock.
//
// The controller is a vantor4-emu process of the benchmark's own, so that
// its work is not counted as the program's.
//
// Run on Qt's offscreen platform or under Xvfb:
//   QT_QPA_PLATFORM=offscreen build/bench/gui_responsiveness

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/commandids.h"
#include "app/mainwindow.h"
#include "model/experimentdocument.h"
#include "model/interval.h"
#include "run/connection.h"
#include "run/experimentrun.h"
#include "run/runengine.h"
#include "timeline/timelineview.h"

namespace {

constexpr int kProbeMs = 10;
constexpr double kP99AboveFloorMs = 0.5;
constexpr double kMaxAboveFloorMs = 5;
constexpr const char* kRunPhase = "on-line run of 20 s";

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

// The CPU share of a thread that does nothing but sleep to absolute 20 ms
// deadlines for `seconds`: what the machine charges for a run's clock alone.
double BareClockCpu(int seconds) {
    double cpu = 0;
    std::thread clock([&] {
        timespec start{}, next{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        clock_gettime(CLOCK_MONOTONIC, &next);
        for (int tick = 0; tick < seconds * 50; ++tick) {
            next.tv_nsec += 20'000'000;
            if (next.tv_nsec >= 1'000'000'000) {
                next.tv_nsec -= 1'000'000'000;
                ++next.tv_sec;
            }
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
            }
        }
        timespec end{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        cpu = (double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9) / seconds * 100;
    });
    clock.join();
    std::printf("%-44s CPU %5.2f %%\n", "a bare 20 ms clock thread", cpu);
    std::fflush(stdout);
    return cpu;
}

struct Phase {
    std::string name;
    std::size_t firings = 0;
    double seconds = 0, p50 = 0, p99 = 0, max = 0, cpu = 0;
    std::optional<double> cpuTarget;  // % of a core
    // The CPU share of the same phase run again without the probe, whose
    // own cost varies from run to run on a virtual machine by more than
    // the targets: what the program adds is this less the quiet floor's.
    std::optional<double> quietCpu;
};

// The CPU share while run() runs, without the probe.
double QuietCpu(const char* name, const std::function<void()>& run) {
    const double cpuBefore = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    run();
    const double cpu = (CpuSeconds() - cpuBefore) / (double(wall.nsecsElapsed()) / 1e9) * 100;
    std::printf("%-44s again without the probe: CPU %5.2f %%\n", name, cpu);
    std::fflush(stdout);
    return cpu;
}

// Measures the probe's lateness and the CPU share while run() runs.
Phase Measure(const char* name, const std::function<void()>& run, std::optional<double> cpuTarget = {}) {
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
    run();
    probe.stop();
    Phase phase;
    phase.name = name;
    phase.seconds = double(wall.nsecsElapsed()) / 1e9;
    phase.cpu = (CpuSeconds() - cpuBefore) / phase.seconds * 100;
    phase.cpuTarget = cpuTarget;
    std::sort(late.begin(), late.end());
    phase.firings = late.size();
    if (!late.empty()) {
        phase.p50 = late[late.size() / 2];
        phase.p99 = late[std::size_t(double(late.size() - 1) * 0.99)];
        phase.max = late.back();
    }
    std::printf("%-44s %6zu firings over %5.1f s: delay p50 %5.2f ms, p99 %6.2f ms, max %6.2f ms; CPU %5.2f %%\n",
                name, phase.firings, phase.seconds, phase.p50, phase.p99, phase.max, phase.cpu);
    std::fflush(stdout);
    return phase;
}

// A vantor4-emu of the benchmark's own, listening on a socket in a folder of its own.
class EmulatorProcess {
public:
    explicit EmulatorProcess(const std::filesystem::path& socket) {
        int out[2];
        if (::pipe(out) != 0) return;
        std::fflush(stdout);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            std::freopen("/dev/null", "r", stdin);
            const std::string path = socket.string();
            ::execl(VANTOR4_EMU, VANTOR4_EMU, "--socket", path.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // Ready once it says where it listens.
        std::string said;
        char c;
        while (said.find("listening on") == std::string::npos && ::read(out[0], &c, 1) == 1) said += c;
        m_out = out[0];
        m_ready = said.find("listening on") != std::string::npos;
    }
    ~EmulatorProcess() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGCONT);
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        ::close(m_out);
    }
    bool Ready() const { return m_ready; }
    void Stop() { ::kill(m_pid, SIGSTOP); }
    void Continue() { ::kill(m_pid, SIGCONT); }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    bool m_ready = false;
};

std::unique_ptr<CApplication> StartProgram(const std::string& device, const QString& settings) {
    CApplication::Options options;
    options.device = device;
    options.settingsFile = settings;
    auto app = std::make_unique<CApplication>(std::move(options));
    if (!app->InitInstance(std::nullopt)) return nullptr;
    return app;
}

bool Connecting(CApplication& app) { return app.MainWindow()->Core().Connection().State() == ConnectionState::Connecting; }

// The phases beside their targets. The probe and the answering timer cost
// CPU of their own (the floor's): the program's share is what a phase uses
// above the floor, measured without the probe where a phase has a target.
void PrintTable(const std::vector<Phase>& phases, double bareClockCpu) {
    const Phase& floor = phases.front();
    const double p99Target = floor.p99 + kP99AboveFloorMs;
    const double maxTarget = floor.max + kMaxAboveFloorMs;
    std::printf("\n%-46s %7s %7s %6s %6s %9s   %-30s %s\n", "phase", "p99 ms", "max ms", "CPU %", "quiet", "program",
                "targets p99, max, program CPU", "met");
    std::printf("%-46s %7.2f %7.2f %6.2f %6.2f %9s   %-30s %s\n", floor.name.c_str(), floor.p99, floor.max,
                floor.cpu, floor.quietCpu.value_or(0), "", "(the floor)", "");
    int met = 0;
    for (std::size_t i = 1; i < phases.size(); ++i) {
        const Phase& p = phases[i];
        const double program = p.quietCpu ? *p.quietCpu - floor.quietCpu.value_or(0) : p.cpu - floor.cpu;
        char targets[64];
        if (p.cpuTarget) {
            std::snprintf(targets, sizeof targets, "<= %.2f, <= %.2f, <= %.1f", p99Target, maxTarget, *p.cpuTarget);
        } else {
            std::snprintf(targets, sizeof targets, "<= %.2f, <= %.2f", p99Target, maxTarget);
        }
        const bool ok = p.p99 <= p99Target && p.max <= maxTarget && (!p.cpuTarget || program <= *p.cpuTarget);
        met += ok;
        char quiet[16] = "";
        if (p.quietCpu) std::snprintf(quiet, sizeof quiet, "%.2f", *p.quietCpu);
        std::printf("%-46s %7.2f %7.2f %6.2f %6s %9.2f   %-30s %s\n", p.name.c_str(), p.p99, p.max, p.cpu, quiet,
                    program, targets, ok ? "yes" : "NO");
    }
    std::printf("targets met in %d of %zu phases\n", met, phases.size() - 1);
    for (const Phase& p : phases) {
        if (p.name != kRunPhase || !p.quietCpu) continue;
        const double program = *p.quietCpu - floor.quietCpu.value_or(0);
        std::printf("a bare 20 ms clock thread costs %.2f %% on this machine; the run adds %.2f %% above it\n",
                    bareClockCpu, program - bareClockCpu);
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("vantor4-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const QString settings = QString::fromStdString((folder / "settings.ini").string());
    const std::string socket = (folder / "emu.sock").string();
    std::printf("UI-thread delay of a %d ms timer, and the program's CPU share\n", kProbeMs);

    // Every question is answered as soon as it shows: the retry question
    // with Retry while retries are left, else Cancel; the others with OK.
    // The answering timer runs in every phase, the floor too.
    int cannotConnect = 0;
    int retries = 0;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        if (box->text().startsWith(QStringLiteral("Can't connect"))) {
            ++cannotConnect;
            box->button(retries-- > 0 ? QMessageBox::Retry : QMessageBox::Cancel)->click();
        } else {
            box->accept();
        }
    });
    answer.start(50);

    std::vector<Phase> phases;
    const auto bareLoop = [] { RunUntil([] { return false; }, 10'000); };
    phases.push_back(Measure("bare event loop (floor)", bareLoop));
    phases.back().quietCpu = QuietCpu("bare event loop (floor)", bareLoop);
    const double bareClockCpu = BareClockCpu(10);

    {
        EmulatorProcess emu(socket);
        if (!emu.Ready()) return 1;
        std::unique_ptr<CApplication> app = StartProgram("emulator:" + socket, settings);
        if (!app) return 1;
        RunUntil([&] { return !Connecting(*app); }, 30'000);
        CMainWindow& frame = *app->MainWindow();
        frame.Action(Command::kFileNew)->trigger();
        CExperimentDocument& doc = *app->GetActiveDoc();
        doc.SetExperimentTime(20'000);
        for (int channel = 0; channel < 8; ++channel) {
            auto unit = std::make_unique<CInterval>(channel);
            unit->m_nStart = channel * 2'000;
            unit->m_nStop = 20'000 - channel * 1'000;
            unit->m_nDuration = unit->m_nStop - unit->m_nStart;
            unit->m_fStart = float(unit->m_nStart) / 20'000.0f;
            unit->m_fStop = float(unit->m_nStop) / 20'000.0f;
            doc.AddInterval(*unit);
        }
        app->TimeLineView()->OnSize(app->TimeLineView()->width(), app->TimeLineView()->height());
        CExperimentRun& run = *frame.Core().Run();
        RunUntil([&] { return run.IsReady(); }, 10'000);

        phases.push_back(Measure("connected, idle", bareLoop, 0.5));
        phases.back().quietCpu = QuietCpu("connected, idle", bareLoop);

        frame.Action(Command::kModeOnline)->trigger();
        const auto wholeRun = [&] {
            frame.Action(Command::kRun)->trigger();
            RunUntil([&] { return run.IsIdle(); }, 30'000);
        };
        phases.push_back(Measure(kRunPhase, wholeRun, 1.0));
        phases.back().quietCpu = QuietCpu(kRunPhase, wholeRun);
        phases.push_back(Measure("download", [&] { frame.Action(Command::kDownload)->trigger(); }));

        // The same controller stops answering: connected, nothing comes.
        emu.Stop();
        phases.push_back(Measure("connected, controller silent (emulator stopped)",
                                 [] { RunUntil([] { return false; }, 5'000); }));
        emu.Continue();
        doc.SetModifiedFlag(false);
    }

    {
        // A stopped emulator: a probe's connection waits for a greeting that
        // never comes, until its queue of connections is full. The program
        // starts where none listens (its connect cancelled); then the
        // emulator starts and is stopped, and Connect Device, Retry, and
        // Cancel at the second question.
        std::unique_ptr<CApplication> app = StartProgram("emulator:" + socket, settings);
        if (!app) return 1;
        RunUntil([&] { return cannotConnect >= 1 && !Connecting(*app); }, 120'000);
        EmulatorProcess emu(socket);
        if (!emu.Ready()) return 1;
        emu.Stop();
        cannotConnect = 0;
        retries = 1;
        phases.push_back(Measure("connecting to a stopped emulator, with Retry", [&] {
            app->MainWindow()->Action(Command::kConnectDevice)->trigger();
            RunUntil([&] { return cannotConnect >= 2 && !Connecting(*app); }, 120'000);
        }));
    }
    std::filesystem::remove_all(folder);
    PrintTable(phases, bareClockCpu);
    return 0;
}
