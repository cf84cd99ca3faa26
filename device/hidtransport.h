#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "device/hiddevice.h"

// The one controller handle of the process, shared by the user-interface
// thread, the tick thread and the transmission worker. A device stays alive
// while any thread is still using it, even after the handle was closed.
class CHidHandle {
public:
    std::shared_ptr<CHidDevice> Get() const;
    bool IsOpen() const { return Get() != nullptr; }
    void Set(std::shared_ptr<CHidDevice> device);
    void Close();
    // Closes the handle if it still holds device (a failure seen by one
    // thread must not close a device another thread has opened since).
    void CloseIf(const std::shared_ptr<CHidDevice>& device);

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<CHidDevice> m_device;
};

extern CHidHandle g_hDevice;
// Capabilities of the controller opened last.
extern HidCaps g_HidCaps;
// The report handed to the device by the last write.
extern std::vector<std::uint8_t> g_OutputReport;
// The report received by the last read, byte 0 the report id (read on one thread only).
extern std::vector<std::uint8_t> g_InputReport;
// The first bytes of the last input report.
extern std::array<std::uint8_t, 4> g_InputCopy;

// How long the user-interface thread waits for an input report.
constexpr int kUiReadTimeoutMs = 50;

// The backend the three functions use; the caller keeps it alive.
void HidUseBackend(CHidBackend* backend);

// Searches interfaces 0 to 254 for the controller and opens the first match
// into *phDevice. bSearch false: does nothing and returns false.
bool HidOpenDevice(CHidHandle* phDevice, bool bSearch);

// Writes one report: 0 when written, 1 when not. A failed write closes the
// handle; without a handle nothing is written. Writes from several threads
// are serialised, so their bytes never mix.
int HidWriteReport(CHidHandle* phDevice, const std::uint8_t* report, std::uint16_t count);

// Reads one report, waiting at most timeoutMs, and keeps its first count
// bytes in g_InputCopy. Report: one was read; NoReport: none came in time
// (the handle stays open); Failed: no handle, or the device failed (the
// handle is closed).
HidReadResult HidReadReport(CHidHandle* phDevice, std::uint16_t count, int timeoutMs);
