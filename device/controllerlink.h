#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "device/hiddevice.h"

// The handle of the opened controller, shared by the user-interface thread,
// the link's I/O thread, the tick thread and the transmission worker. A
// device stays alive while any thread is still using it, even after the
// handle was closed.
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

// The program's link to its controller: the backend searched, the handle
// opened, the report buffers and the write lock. The program makes one and
// hands it to whatever talks to the controller.
//
// Each connection has an I/O thread of its own (every signal blocked there):
// every 100 ms it reads the input reports that came into a queue that is
// taken without waiting (and tells the input listener when one differs from
// the report before it), carries the writes queued with QueueWrite in their
// order as they come, and tells the lost listener when the device fails.
// Nothing that the user-interface thread calls waits on the controller,
// except the direct HidWriteReport that the run's own threads use.
//
// Lock order: m_writeMutex, then m_lostMutex, then m_queueMutex or
// m_inputMutex (leaves). m_ioMutex and m_inputListenerMutex are taken alone.
class CControllerLink {
public:
    // The search looks at this many interface indices, whether or not the list is shorter.
    static constexpr int kSearchedInterfaces = 255;
    // Input reports kept until they are taken, as many as the kernel keeps
    // for a hidraw reader; the oldest goes when another comes.
    static constexpr std::size_t kInputReports = 64;
    // The I/O thread takes the reports the device holds this often (and
    // sees it gone within it); a queued write or a Close wakes it at once.
    // Seldom enough to leave the processor alone between reports, often
    // enough that a lost controller is told within 200 ms and the kernel's
    // 64 reports are never overrun.
    static constexpr int kIoPeriodMs = 100;

    // Told when a queued write has been tried: whether it was written, and
    // when it went to the device. Called under the write lock (it must not
    // write or wait).
    using WriteDone = std::function<void(bool written, std::chrono::steady_clock::time_point at)>;

    // backend: what HidOpenDevice searches; the caller keeps it alive.
    explicit CControllerLink(CHidBackend* backend = nullptr) : m_backend(backend) {}
    ~CControllerLink();  // closes and waits for the I/O thread
    CControllerLink(const CControllerLink&) = delete;
    CControllerLink& operator=(const CControllerLink&) = delete;

    void UseBackend(CHidBackend* backend);
    CHidBackend* Backend() const { return m_backend; }

    // Searches interfaces 0 to 254 for the controller, opens the first
    // match and starts its I/O thread. bSearch false: does nothing and
    // returns false. When the controller is there but another program
    // holds it, BusyPid() says which. Waits for the last connection's I/O
    // thread to end: not for the user-interface thread.
    bool HidOpenDevice(bool bSearch);
    // The process that held the controller at the last search (-1 not
    // known), 0 when it was not found in use.
    int BusyPid() const { return m_busyPid; }

    // Writes one report now, after any writes still queued: 0 when
    // written, 1 when not. A failed write closes the handle (and tells the
    // lost listener); without a handle nothing is written. Writes from
    // several threads are serialised, so their bytes never mix.
    int HidWriteReport(const std::uint8_t* report, std::uint16_t count);
    // Queues one report for the I/O thread, behind those queued before;
    // done, when given, is told once it was tried (what was queued before a
    // Close still goes out). Without a connection the report is dropped and
    // done told at once that it was not written.
    void QueueWrite(const std::uint8_t* report, std::uint16_t count, WriteDone done = {});

    // The input reports read since the last take, oldest first; never waits.
    std::vector<InputReport> TakeInputs();
    // Takes the oldest input report read, waiting at most timeoutMs for one.
    // NoReport: none came in time; Failed: none left and the connection has
    // ended (the reports read before the device went are handed out first).
    HidReadResult HidReadReport(InputReport& input, int timeoutMs);

    // Told once per connection when the device fails (a read or a write
    // error), on the thread that saw it, as the handle closes: a write that
    // finds the handle closed by the failure returns only after it. Never
    // told for a Close. The listener must not wait: it is called under a lock.
    void SetLostListener(std::function<void()> listener);
    // Told on the I/O thread when a report came that differs from the one
    // before it (a connection's first report always does), once it is in
    // the queue. The listener must not wait.
    void SetInputListener(std::function<void()> listener);

    // The controller sends an input report every 10 ms while it runs; none
    // for this long while connected means it has stopped answering (hung,
    // or its host stalled), though the handle is still open.
    static constexpr std::chrono::milliseconds kSilenceLimit{500};
    // Whether the controller answers: false once no report came for
    // kSilenceLimit, true again with the next report (and with each new
    // connection). Any thread.
    bool Answering() const { return m_answering; }
    // Told on the I/O thread each time Answering changes. The listener must not wait.
    void SetAnsweringListener(std::function<void(bool answering)> listener);
    // Counts the connections opened, 1 for the first: what the controller was
    // told belongs to one connection (a controller opened again may have
    // been switched off and on in between).
    std::uint64_t Connection() const { return m_connection; }

    bool IsOpen() const { return m_hDevice.IsOpen(); }
    // Closes the handle; the I/O thread sends what was queued before and
    // lets the device go within one read. Never waits on the device.
    void Close();
    // Waits until the last connection's I/O thread has ended and let the
    // device go.
    void WaitClosed();
    // The report lengths of the controller opened last.
    HidCaps Caps() const;
    // The last output report handed to the device, whole (tests).
    std::vector<std::uint8_t> LastOutputReport() const;

private:
    struct QueuedWrite {
        std::vector<std::uint8_t> report;
        WriteDone done;
    };

    // The I/O thread of one connection.
    void IoLoop(std::shared_ptr<CHidDevice> device, std::size_t inputLength);
    // Reads the reports the device holds into the input queue, without
    // waiting; false when the device failed. got: how many were read.
    // last: the connection's newest report, kept from read to read.
    bool ReadWaiting(CHidDevice& device, std::vector<std::uint8_t>& report, std::optional<InputReport>& last,
                     std::size_t& got);
    // Under m_writeMutex: one report to device (nullptr: none); false when not written.
    bool WriteLocked(const std::shared_ptr<CHidDevice>& device, const std::uint8_t* report, std::size_t count);
    // Under m_writeMutex: every queued write, in order, to device.
    void WriteQueuedLocked(const std::shared_ptr<CHidDevice>& device);
    bool WritesQueued() const;
    // The device failed: the handle closed, then the listener told.
    void ReportLost(const std::shared_ptr<CHidDevice>& device);
    // The handle was found closed: returns once a loss that closed it was told.
    void AwaitLossTold();
    void EndInputs();
    // On the I/O thread after each read: a report came, or the silence since
    // the last one has passed kSilenceLimit.
    void WatchSilence(bool reportCame, std::chrono::steady_clock::time_point& lastReport);
    void SetAnswering(bool answering);

    CHidBackend* m_backend;
    CHidHandle m_hDevice;
    std::atomic<int> m_busyPid{0};

    // The output buffer, the device write and the lengths are one unit.
    mutable std::mutex m_writeMutex;
    HidCaps m_HidCaps;
    std::vector<std::uint8_t> m_OutputReport;

    std::mutex m_lostMutex;  // the listener, and the handle's close on a failure or a Close
    std::function<void()> m_lostListener;

    std::mutex m_inputListenerMutex;
    std::function<void()> m_inputListener;

    std::mutex m_answeringListenerMutex;
    std::function<void(bool)> m_answeringListener;
    std::atomic<bool> m_answering{true};
    std::atomic<std::uint64_t> m_connection{0};

    mutable std::mutex m_queueMutex;
    std::condition_variable m_ioWake;  // a write queued, or a Close
    std::deque<QueuedWrite> m_writes;

    std::mutex m_inputMutex;
    std::condition_variable m_inputReady;
    std::deque<InputReport> m_inputs;
    bool m_inputsEnded = true;  // the connection has ended: no more reports come

    std::mutex m_ioMutex;  // the thread object: started and joined by one thread at a time
    std::thread m_ioThread;
    std::atomic<bool> m_stopIo{false};
};
