// devices, mode, download, offline-run and watch: the controller from the command line.

#include <unistd.h>

#include <cstdio>

#include "commands.h"
#include "controller.h"
#include "device/reports.h"
#include "downloadinterruption.h"
#include "interrupt.h"
#include "model/downloadimage.h"
#include "model/valveprogram.h"
#include "openedexperiment.h"
#include "run/experimentrun.h"
#include "standardstreams.h"

namespace {
// How long watch waits for a report before it looks for Ctrl+C again.
constexpr int kWatchWaitMs = 50;
}  // namespace

// Uses Choose rather than Connect, so the list works with no controller present, and an empty list
// still exits with 0.
int RunDevices(const std::string& device) {
    int code = kExitOk;
    Controller controller;
    if (!controller.Choose(device, code)) return code;
    CHidBackend& backend = controller.Backend();
    if (!backend.BeginEnumeration()) {
        const std::string why = backend.Error();
        return Fail(kExitFailure, "cannot list the HID interfaces" + (why.empty() ? "" : ": " + why));
    }
    int listed = 0;
    for (int i = 0; i < CControllerLink::kSearchedInterfaces; ++i) {
        std::string path;
        // Gaps are skipped, not taken as the end. The printed number is the search index, so with
        // interfaces at 0 and 3 the lines read 0 and 3 while listed is 2.
        if (backend.GetInterface(i, path) != CHidBackend::Interface::Present) continue;
        ++listed;
        const auto opened = backend.Open(path).device;
        HidAttributes attributes;
        // An interface that cannot be opened or asked for its attributes is still listed, as it
        // may be the one the user is looking for.
        if (!opened || !opened->GetAttributes(attributes)) {
            std::printf("%3d  %s  (cannot be opened)\n", i, path.c_str());
            continue;
        }
        const bool controllerFound =
            attributes.vendorId == kVantorVendorId && attributes.productId == kVantorProductId;
        std::printf("%3d  %s  %04X:%04X%s\n", i, path.c_str(), attributes.vendorId,
                    attributes.productId, controllerFound ? "  Vantor-4" : "");
    }
    if (listed == 0) std::printf("no HID interfaces (device %s)\n", device.c_str());
    return kExitOk;
}

int RunMode(const std::string& device, const std::string& modeName) {
    int code = kExitOk, mode = 0;
    // The name is checked before connecting, so a misspelt mode leaves the controller unopened.
    if (!ParseMode(modeName, mode, code)) return code;
    Controller controller;
    if (!controller.Connect(device, code)) return code;
    if (SendModeSelection(controller.Link(), mode) != 0) return controller.Lost();
    std::printf("%s mode selected\n", ModeName(mode));
    return kExitOk;
}

int RunOfflineRun(const std::string& device) {
    int code = kExitOk;
    Controller controller;
    if (!controller.Connect(device, code)) return code;
    if (SendOfflineStart(controller.Link()) != 0) return controller.Lost();
    std::printf("off-line run started\n");
    return kExitOk;
}

// Sends an experiment's image to the controller. The mode name, the transit options and the file
// are checked in turn before the controller is opened, so bad input ends with exit code 2 and no
// contact with the device.
int RunDownload(const std::string& device, const std::string& file, const std::string& modeName,
                const TransitOptions& transitOptions) {
    // An empty mode name keeps manual as the mode selected after the download.
    int code = kExitOk, modeAfter = MODE_MANUAL;
    if (!modeName.empty() && !ParseMode(modeName, modeAfter, code)) return code;
    const Checked<TransitSettings> transit = ReadTransit(transitOptions, file);
    if (!transit.value) return Fail(kExitBadInput, transit.error);

    Controller controller;
    OpenedExperiment experiment;
    if (!experiment.Open(file, code)) return code;
    CExperimentDocument& doc = experiment.doc;
    // The settings go into the document before the download, because both the run and the report
    // below take the compensation from there.
    doc.SetTransit(*transit.value);
    if (!controller.Connect(device, code)) return code;
    CExperimentRun run(doc, controller.Engine(), [&controller] { return controller.Link().IsOpen(); });
    // Ctrl+C is answered at once; only a second one stops the download.
    const bool terminal = ::isatty(2);
    // On a terminal the progress line has no line end yet, so a newline goes first to keep the
    // message off it.
    CDownloadInterruption interruption([terminal](const std::string& line) {
        std::fprintf(stderr, "%svantor4-cli: %s\n", terminal ? "\n" : "", line.c_str());
    });
    CatchInterrupts();
    // Must be set before OnDownload: RunWithProgress starts its Ctrl+C watcher only when an
    // interruption is present.
    experiment.ui.SetInterruption(&interruption);

    run.AssumeMode(modeAfter);  // the mode the download selects again at its end
    switch (run.OnDownload()) {
        case DownloadResult::Done:
            break;
        case DownloadResult::Interrupted:
            // The reason was given as a message box, which the command-line interface stored
            // instead of showing; here it becomes the one line on stderr.
            return Fail(kExitInterrupted, experiment.ui.LastMessage());
        case DownloadResult::Refused:
            return Fail(kExitBadInput, experiment.ui.LastMessage());
        case DownloadResult::Lost:
            return controller.Lost();
    }
    // Without compensation the document's own image gives the event count; with it, the count
    // comes from the compensated program, along with the pre-roll.
    if (!doc.Transit().compensate) {
        std::printf("Download over (%d events; %s mode selected)\n", doc.DownloadImage()[kImageCountByte],
                    ModeName(modeAfter));
        return kExitOk;
    }
    // What was sent is the rig's program, not the file's image.
    const ValveProgram program = doc.CompensatedProgram();
    std::printf("Download over (%d events, compensated for transit delays; %s mode selected); "
                "an off-line run reaches the experiment's time 0 after its pre-roll of %s s\n",
                program.image[kImageCountByte], ModeName(modeAfter), FormatDelaySeconds(program.preRollMs).c_str());
    return kExitOk;
}

int RunWatch(const std::string& device) {
    int code = kExitOk;
    Controller controller;
    if (!controller.Connect(device, code)) return code;
    CatchInterrupts();
    // Line buffering makes each line reach a pipe or file at once, where output would otherwise
    // wait for a full buffer.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // -1 stands for no mode shown yet. Later only a change is printed: manual, manual, ttl gives
    // two selector lines.
    int shownMode = -1;
    while (!Interrupted()) {
        InputReport input;
        const HidReadResult got = controller.Link().HidReadReport(input, kWatchWaitMs);
        if (got == HidReadResult::Failed) return controller.Lost();
        // A quiet controller is normal; going round again lets the loop notice Ctrl+C.
        if (got == HidReadResult::NoReport) continue;
        const ControllerStatus status = DecodeStatus(input);
        if (status.mode != shownMode) {
            std::printf("selector: %s\n", ModeName(status.mode));
            shownMode = status.mode;
        }
        // Unlike the selector, this is printed for each report that carries the request, with no
        // check for repeats.
        if (status.runRequested) std::printf("run requested\n");
        // Watching with no one to tell is pointless.
        if (std::string error; !FinishStandardOutput(error)) return Fail(kExitFailure, error);
    }
    // Ctrl+C is the usual way to end watching, so it counts as success, not as the 130 of a
    // stopped download.
    return kExitOk;
}
