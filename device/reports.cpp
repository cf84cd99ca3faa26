/*
 * Builds the controller's 4-byte reports, sends or queues them through the link, and decodes its
 * status report. The Send functions write at once and return a result, while the Queue functions
 * hand the same reports to the link in the same order. DownloadImage sends begin, counts, data
 * marker, image bytes and end with fixed pauses, then selects a mode again. DownloadTimeLeft adds
 * up the same pauses from PauseAfter, so a change to the pacing or the sequence must be made in
 * both places.
 */
#include "device/reports.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "model/downloadimage.h"

namespace {

// The download's pauses; the controller acknowledges nothing, so these are its pacing.
constexpr std::chrono::milliseconds kAfterBegin{10};
constexpr std::chrono::milliseconds kBetweenCounts{8};
constexpr std::chrono::milliseconds kAfterCounts{100};
constexpr std::chrono::milliseconds kAfterData{100};
constexpr std::chrono::milliseconds kBeforeByte{8};
constexpr std::chrono::milliseconds kBeforeEnd{100};
constexpr std::chrono::milliseconds kAfterEnd{12'000};

// The pause after the n-th report (from 1): until the next report or, after
// the end report, until the controller has stored the program.
std::chrono::milliseconds PauseAfter(int n) {
    // Report 1 is the begin, 2 to 6 the counts, 7 the data marker, 8 to 487 the image bytes and
    // 488 the end, matching the waits in DownloadImage.
    if (n == 1) return kAfterBegin;
    if (n >= 2 && n <= 5) return kBetweenCounts;
    if (n == 6) return kAfterCounts;
    // Two waits meet here: the one after the data marker and the one before the first byte, 108 ms
    // together.
    if (n == 7) return kAfterData + kBeforeByte;
    if (n >= 8 && n < kDownloadReports - 1) return kBeforeByte;
    if (n == kDownloadReports - 1) return kBeforeEnd;
    if (n == kDownloadReports) return kAfterEnd;
    return std::chrono::milliseconds(0);
}

Report Make(std::uint8_t command, std::uint8_t a = 0, std::uint8_t b = 0) {
    return {0x00, command, a, b};
}

// The same report twice, nothing between; 0 when both were written. The
// second is sent even when the first failed.
int SendTwice(CControllerLink& link, const Report& report) {
    const int first = SendReport(link, report);
    const int second = SendReport(link, report);
    // Zero only when both results are zero.
    return first | second;
}

}  // namespace

Report ModeSelectionReport(int mode) {
    switch (mode) {
        case MODE_ONLINE: return Make(0x88);
        case MODE_OFFLINE: return Make(0x85);
        case MODE_HOSTMANUAL: return Make(0x89);
        case MODE_TTL: return Make(0x86);
        // Manual, and also the answer to a mode number that is not known.
        default: return Make(0x87);
    }
}

Report OfflineStartReport() { return Make(0x80); }
Report OutputPrefixReport() { return Make(0xF0); }
// Shares command 0x80 with the off-line start; the marker in the first argument tells the two
// apart.
Report OutputStateReport(std::uint8_t state) { return Make(0x80, OUTPUT_MARKER, state); }
Report RunEndReport() { return Make(0x84); }
Report DownloadBeginReport(std::uint8_t count) { return Make(0xDC, count); }
Report DownloadCountReport(std::uint8_t count) { return Make(0xDD, count); }
Report DownloadDataReport() { return Make(0xDE); }
Report DownloadByteReport(std::uint8_t byte) { return Make(0xEE, byte); }
Report DownloadEndReport() { return Make(0xE2); }

int SendReport(CControllerLink& link, const Report& report) {
    return link.HidWriteReport(report.data(), std::uint16_t(report.size()));
}

int SendModeSelection(CControllerLink& link, int mode) { return SendTwice(link, ModeSelectionReport(mode)); }

int SendOfflineStart(CControllerLink& link) { return SendTwice(link, OfflineStartReport()); }

int SendOutputState(CControllerLink& link, std::uint8_t state, std::chrono::steady_clock::time_point* written) {
    SendReport(link, OutputPrefixReport());
    // Taken after the prefix, so a slow prefix write does not shift the moment. It is set even if
    // the state's write then fails, so the result must be looked at too.
    if (written) *written = std::chrono::steady_clock::now();
    return SendReport(link, OutputStateReport(state));
}

namespace {
void Queue(CControllerLink& link, const Report& report, CControllerLink::WriteDone done = {}) {
    link.QueueWrite(report.data(), std::uint16_t(report.size()), std::move(done));
}
}  // namespace

void QueueModeSelection(CControllerLink& link, int mode) {
    Queue(link, ModeSelectionReport(mode));
    Queue(link, ModeSelectionReport(mode));
}

void QueueOfflineStart(CControllerLink& link) {
    Queue(link, OfflineStartReport());
    Queue(link, OfflineStartReport());
}

void QueueOutputState(CControllerLink& link, std::uint8_t state,
                      std::function<void(std::chrono::steady_clock::time_point written)> sent) {
    Queue(link, OutputPrefixReport());
    // Only the state's report carries a callback; the prefix's result is dropped, as in
    // SendOutputState.
    Queue(link, OutputStateReport(state), [sent = std::move(sent)](bool written, auto at) {
        if (written && sent) sent(at);
    });
}

ControllerStatus DecodeStatus(const InputReport& input) {
    ControllerStatus status;
    // The controller's codes differ from ControllerMode: code 4 is MODE_ONLINE, whose value is 1.
    switch (input[1]) {
        case 1: status.mode = MODE_HOSTMANUAL; break;
        case 2: status.mode = MODE_TTL; break;
        case 3: status.mode = MODE_OFFLINE; break;
        case 4: status.mode = MODE_ONLINE; break;
        default: status.mode = MODE_MANUAL; break;
    }
    // The other bits are ignored: 3 is a request, 2 is not.
    status.runRequested = (input[2] & 1) != 0;
    return status;
}

std::chrono::milliseconds DownloadTimeLeft(int reportsSent) {
    std::chrono::milliseconds left{0};
    // Starts with the pause after the last report sent, counted in full. With 0 or 1 sent the sum
    // is 16,182 ms, with 488 it is 12,000 ms, and beyond that it is 0.
    for (int n = std::max(reportsSent, 1); n <= kDownloadReports; ++n) left += PauseAfter(n);
    return left;
}

DownloadResult DownloadImage(CControllerLink& link, const std::vector<std::uint8_t>& image, int modeAfter,
                             const std::function<bool(const DownloadProgress&)>& progress) {
    // Must come first, because the code below indexes the image without looking at its size.
    if (!ImageUsable(image)) return DownloadResult::Refused;
    const std::uint8_t n = image[kImageCountByte];

    DownloadProgress done;
    bool interrupted = false;
    // false when the sequence must end here (lost, or asked to stop).
    auto send = [&](const Report& report) {
        if (SendReport(link, report) != 0) return false;
        // Counted before progress is told, so the callback sees the report just written.
        ++done.reportsSent;
        interrupted = progress && !progress(done);
        return !interrupted;
    };
    // A failed write leaves interrupted false, which is how the two endings are told apart.
    auto ended = [&] { return interrupted ? DownloadResult::Interrupted : DownloadResult::Lost; };
    auto wait = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };

    if (!send(DownloadBeginReport(n))) return ended();
    wait(kAfterBegin);
    for (int i = 0; i < 5; ++i) {
        if (!send(DownloadCountReport(n))) return ended();
        // The fifth count is followed by the longer pause.
        wait(i < 4 ? kBetweenCounts : kAfterCounts);
    }
    if (!send(DownloadDataReport())) return ended();
    wait(kAfterData);
    // The count byte itself is not sent here; it already went out in the begin and count reports.
    for (int i = 0; i < kImageCountByte; ++i) {
        wait(kBeforeByte);
        if (!send(DownloadByteReport(image[std::size_t(i)]))) return ended();
    }
    wait(kBeforeEnd);
    // Bypasses send, because progress may no longer stop the sequence from here on.
    if (SendReport(link, DownloadEndReport()) != 0) return DownloadResult::Lost;
    ++done.reportsSent;
    if (progress) progress(done);
    done.finalWait = true;
    if (progress) progress(done);
    wait(kAfterEnd);
    // Selected only after the storing wait; a failure here also gives Lost, although the image
    // went out whole.
    return SendModeSelection(link, modeAfter) == 0 ? DownloadResult::Done : DownloadResult::Lost;
}
