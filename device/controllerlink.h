#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "device/hiddevice.h"

// The handle of the opened controller, shared by the user-interface thread,
// the tick thread and the transmission worker. A device stays alive while
// any thread is still using it, even after the handle was closed.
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

// The first bytes of an input report: report id, selector, run request.
using InputReport = std::array<std::uint8_t, 4>;

// How long the user-interface thread waits for an input report.
constexpr int kUiReadTimeoutMs = 50;

// The program's link to its controller: the backend searched, the handle
// opened, the report buffers and the write lock. The program makes one and
// hands it to whatever talks to the controller.
class CControllerLink {
public:
    // The search looks at this many interface indices, whether or not the list is shorter.
    static constexpr int kSearchedInterfaces = 255;

    // backend: what HidOpenDevice searches; the caller keeps it alive.
    explicit CControllerLink(CHidBackend* backend = nullptr) : m_backend(backend) {}
    CControllerLink(const CControllerLink&) = delete;
    CControllerLink& operator=(const CControllerLink&) = delete;

    void UseBackend(CHidBackend* backend);
    CHidBackend* Backend() const { return m_backend; }

    // Searches interfaces 0 to 254 for the controller and opens the first
    // match. bSearch false: does nothing and returns false. When the
    // controller is there but another program holds it, BusyPid() says which.
    bool HidOpenDevice(bool bSearch);
    // The process that held the controller at the last search (-1 not
    // known), 0 when it was not found in use.
    int BusyPid() const { return m_busyPid; }

    // Writes one report: 0 when written, 1 when not. A failed write closes
    // the handle; without a handle nothing is written. Writes from several
    // threads are serialised, so their bytes never mix.
    int HidWriteReport(const std::uint8_t* report, std::uint16_t count);

    // Reads one report, waiting at most timeoutMs, into input (its first
    // bytes, the rest zero). Report: one was read; NoReport: none came in
    // time (the handle stays open); Failed: no handle, or the device failed
    // (the handle is closed). input is left alone unless a report came.
    HidReadResult HidReadReport(InputReport& input, int timeoutMs);

    bool IsOpen() const { return m_hDevice.IsOpen(); }
    void Close() { m_hDevice.Close(); }
    // The report lengths of the controller opened last.
    HidCaps Caps() const;
    // The last output report handed to the device, whole (tests).
    std::vector<std::uint8_t> LastOutputReport() const;

private:
    CHidBackend* m_backend;
    CHidHandle m_hDevice;
    int m_busyPid = 0;  // the user-interface thread's, as the search
    // m_writeMutex: the output buffer, the device write and the lengths are
    // one unit. m_readMutex: the input buffer. Neither is held while the
    // other is taken.
    mutable std::mutex m_writeMutex;
    HidCaps m_HidCaps;
    std::vector<std::uint8_t> m_OutputReport;
    std::mutex m_readMutex;
    std::vector<std::uint8_t> m_InputReport;
};
