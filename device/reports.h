#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "device/controllerlink.h"

// Every report the program exchanges with the controller. An output report
// has 4 meaningful bytes: report id 0, command, two arguments.
using Report = std::array<std::uint8_t, 4>;

// The controller's modes, as the program numbers them.
enum ControllerMode : int {
    MODE_MANUAL = 0,
    MODE_ONLINE = 1,
    MODE_OFFLINE = 2,
    MODE_HOSTMANUAL = 3,
    MODE_TTL = 4,
};

constexpr std::uint8_t OUTPUT_MARKER = 0xCC;

Report ModeSelectionReport(int mode);                 // [00 87|88|85|89|86 00 00] by mode
Report OfflineStartReport();                          // [00 80 00 00]
Report OutputPrefixReport();                          // [00 F0 00 00]
Report OutputStateReport(std::uint8_t state);         // [00 80 CC state]
Report RunEndReport();                                // [00 84 00 00]
Report DownloadBeginReport(std::uint8_t count);       // [00 DC n 00]
Report DownloadCountReport(std::uint8_t count);       // [00 DD n 00]
Report DownloadDataReport();                          // [00 DE 00 00]
Report DownloadByteReport(std::uint8_t byte);         // [00 EE b 00]
Report DownloadEndReport();                           // [00 E2 00 00]

// Sends a report to the link's controller: 0 written, 1 not.
int SendReport(CControllerLink& link, const Report& report);
// A mode selection: the same report twice, nothing between. 0 when both were written.
int SendModeSelection(CControllerLink& link, int mode);
// The off-line start: twice.
int SendOfflineStart(CControllerLink& link);
// The prefix, then at once the output-state report (the prefix's result is
// not looked at). 0 when the state was written; `written`, when given, is
// the moment the state's own report went to the controller.
int SendOutputState(CControllerLink& link, std::uint8_t state,
                    std::chrono::steady_clock::time_point* written = nullptr);

// The same reports queued for the link's I/O thread (the user-interface
// thread's writes: nothing waits on the controller). A mode selection and
// the off-line start go twice, nothing between.
void QueueModeSelection(CControllerLink& link, int mode);
void QueueOfflineStart(CControllerLink& link);
// The prefix, then the output-state report; sent, when given, is told the
// moment the state's own report went to the controller (only when it was
// written).
void QueueOutputState(CControllerLink& link, std::uint8_t state,
                      std::function<void(std::chrono::steady_clock::time_point written)> sent = {});

// The controller's status report: its selector, as a mode, and its run request.
struct ControllerStatus {
    int mode = MODE_MANUAL;
    bool runRequested = false;
};
// Decodes bytes 1 and 2 of an input report: selector codes 1 Host Manual,
// 2 TTL, 3 Off-line, 4 On-line, 5 Manual, anything else Manual; bit 0 of
// byte 2 the run request.
ControllerStatus DecodeStatus(const InputReport& input);

// The paced download of an image's first 482 bytes, then the re-selection of
// the given mode. Progress is told after each report and before the final
// wait; a failed write stops the sequence.
struct DownloadProgress {
    int reportsSent = 0;     // of kDownloadReports
    bool finalWait = false;  // the 12 s wait after the end report has begun
};
constexpr int kDownloadReports = 1 + 5 + 1 + 480 + 1;  // begin, counts, data, image bytes, end
// What the download's progress says while reports go out, and during the final wait.
constexpr const char* kDownloadSendingText = "Sending the experiment";
constexpr const char* kDownloadStoringText = "The controller is storing the experiment";

// How long the paced download still takes once reportsSent reports are
// out, the controller's final storing wait included.
std::chrono::milliseconds DownloadTimeLeft(int reportsSent);

enum class DownloadResult {
    Done,         // every report was written and the mode selected again
    Lost,         // a write failed: the controller is gone
    Interrupted,  // progress asked to stop: the controller holds an incomplete program
    Refused,      // the image is not usable (ImageUsable): nothing was sent
};

// Call on a background thread: it takes about 16 seconds. progress returning
// false stops the sequence after the report just sent; once the end report
// is out the program is whole, and the answer to the final-wait report is
// not looked at.
DownloadResult DownloadImage(CControllerLink& link, const std::vector<std::uint8_t>& image, int modeAfter,
                             const std::function<bool(const DownloadProgress&)>& progress);
