// devices, mode, download, offline-run and watch: the controller from the command line.

#include <cstdio>

#include "commands.h"
#include "controller.h"
#include "device/reports.h"
#include "interrupt.h"
#include "openedexperiment.h"

int RunDevices(const std::vector<std::string>& args) {
    DeviceArgs a;
    int code = kExitOk;
    if (!CommandArgs(args, 0, "devices [--device DEV]", a, code)) return code;
    Controller controller;
    if (!controller.Choose(a.device, code)) return code;
    CHidBackend& backend = controller.Backend();
    if (!backend.BeginEnumeration()) return Fail(kExitFailure, "cannot list the HID interfaces");
    int listed = 0;
    for (int i = 0; i < CControllerLink::kSearchedInterfaces; ++i) {
        std::string path;
        if (backend.GetInterface(i, path) != CHidBackend::Interface::Present) continue;
        ++listed;
        const auto device = backend.Open(path).device;
        HidAttributes attributes;
        if (!device || !device->GetAttributes(attributes)) {
            std::printf("%3d  %s  (cannot be opened)\n", i, path.c_str());
            continue;
        }
        const bool controllerFound =
            attributes.vendorId == kVantorVendorId && attributes.productId == kVantorProductId;
        std::printf("%3d  %s  %04X:%04X%s\n", i, path.c_str(), attributes.vendorId,
                    attributes.productId, controllerFound ? "  Vantor-4" : "");
    }
    if (listed == 0) std::printf("no HID interfaces (device %s)\n", a.device.c_str());
    return kExitOk;
}

int RunMode(const std::vector<std::string>& args) {
    DeviceArgs a;
    int code = kExitOk, mode = 0;
    if (!CommandArgs(args, 1, "mode manual|online|offline|hostmanual|ttl [--device DEV]", a, code)) return code;
    if (!ParseMode(a.rest[0], mode, code)) return code;
    Controller controller;
    if (!controller.Connect(a.device, code)) return code;
    if (SendModeSelection(controller.Link(), mode) != 0) return controller.Lost();
    std::printf("%s mode selected\n", ModeName(mode));
    return kExitOk;
}

int RunOfflineRun(const std::vector<std::string>& args) {
    DeviceArgs a;
    int code = kExitOk;
    if (!CommandArgs(args, 0, "offline-run [--device DEV]", a, code)) return code;
    Controller controller;
    if (!controller.Connect(a.device, code)) return code;
    if (SendOfflineStart(controller.Link()) != 0) return controller.Lost();
    std::printf("off-line run started\n");
    return kExitOk;
}

int RunDownload(const std::vector<std::string>& args) {
    DeviceArgs a;
    int code = kExitOk, modeAfter = MODE_MANUAL;
    if (!CommandArgs(args, 1, "download FILE [--mode NAME] [--device DEV]", a, code)) return code;
    if (!a.mode.empty() && !ParseMode(a.mode, modeAfter, code)) return code;

    Controller controller;
    OpenedExperiment experiment(&controller.Engine());
    if (!experiment.Open(a.rest[0], code)) return code;
    CTAVIRDoc& doc = experiment.doc;
    if (!controller.Connect(a.device, code)) return code;
    doc.m_nMode = modeAfter;  // the mode the download selects again at its end
    if (doc.OnDownload() != DownloadResult::Done) return controller.Lost();
    std::printf("Download over (%d events; %s mode selected)\n", doc.m_DownloadImage[480], ModeName(modeAfter));
    return kExitOk;
}

int RunWatch(const std::vector<std::string>& args) {
    DeviceArgs a;
    int code = kExitOk;
    if (!CommandArgs(args, 0, "watch [--device DEV]", a, code)) return code;
    Controller controller;
    if (!controller.Connect(a.device, code)) return code;
    CatchInterrupts();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    int shownMode = -1;
    while (!Interrupted()) {
        InputReport input;
        const HidReadResult got = controller.Link().HidReadReport(input, kUiReadTimeoutMs);
        if (got == HidReadResult::Failed) return controller.Lost();
        if (got == HidReadResult::NoReport) continue;
        const ControllerStatus status = DecodeStatus(input);
        if (status.mode != shownMode) {
            std::printf("selector: %s\n", ModeName(status.mode));
            shownMode = status.mode;
        }
        if (status.runRequested) std::printf("run requested\n");
    }
    return kExitOk;
}
