/*
 * Searches a backend for the controller, holds the handle to it and gives each connection a thread
 * that reads its reports and sends queued writes. HidOpenDevice ends the last connection, prepares
 * the buffers and the handle, then starts IoLoop. Input passes from ReadWaiting through m_inputs
 * to TakeInputs or HidReadReport; output passes through WriteLocked, from the queue or straight
 * from HidWriteReport. A failure ends in ReportLost, a deliberate end in Close; both close the
 * handle, which stops the loop, and WaitClosed joins the thread.
 */
#include "device/controllerlink.h"

#include <pthread.h>

#include <algorithm>
#include <csignal>

std::shared_ptr<CHidDevice> CHidHandle::Get() const {
    std::lock_guard lock(m_mutex);
    return m_device;
}

void CHidHandle::Set(std::shared_ptr<CHidDevice> device) {
    std::lock_guard lock(m_mutex);
    // If the handle held the last reference, the old device is destroyed here, under m_mutex.
    m_device = std::move(device);
}

void CHidHandle::Close() { Set(nullptr); }

void CHidHandle::CloseIf(const std::shared_ptr<CHidDevice>& device) {
    std::lock_guard lock(m_mutex);
    // Comparing and clearing under one lock leaves no gap for a Set to bring in a new device that
    // would then be closed.
    if (m_device == device) m_device.reset();
}

CControllerLink::~CControllerLink() {
    // Destroying a std::thread that is still joinable ends the program, and without the Close
    // first the join would wait on a loop that keeps running.
    Close();
    WaitClosed();
}

void CControllerLink::UseBackend(CHidBackend* backend) {
    Close();
    WaitClosed();
    m_backend = backend;
}

bool CControllerLink::HidOpenDevice(bool bSearch) {
    // Cleared even when bSearch is false, so BusyPid then gives 0.
    m_busyPid = 0;
    if (!bSearch) return false;
    Close();
    WaitClosed();
    if (!m_backend || !m_backend->BeginEnumeration()) return false;

    for (int i = 0; i < kSearchedInterfaces; ++i) {
        std::string path;
        const CHidBackend::Interface found = m_backend->GetInterface(i, path);
        // An empty index is only skipped, since later ones may be filled; a DetailError gives up
        // the whole search.
        if (found == CHidBackend::Interface::None) continue;
        if (found == CHidBackend::Interface::DetailError) return false;

        HidOpened opened = m_backend->Open(path);
        // A failed open does not end the search: if process 1234 holds one controller and a second
        // is free, m_busyPid is 1234 until the second opens and sets it back to 0.
        if (!opened.device) {
            // Only the controller is ever held by one of our programs.
            if (opened.busyPid != 0) m_busyPid = opened.busyPid;
            continue;
        }
        HidAttributes attributes;
        if (!opened.device->GetAttributes(attributes)) return false;  // closes it
        if (attributes.vendorId != kVantorVendorId || attributes.productId != kVantorProductId) {
            continue;  // someone else's device: closed as it goes out of scope
        }

        // A controller whose reports cannot carry a command is no use.
        HidCaps caps;
        if (!opened.device->GetCaps(caps) || caps.outputReportByteLength < 4 ||
            caps.inputReportByteLength < 3) {
            return false;
        }
        {
            std::lock_guard lock(m_writeMutex);
            m_HidCaps = caps;
            m_OutputReport.assign(caps.outputReportByteLength, 0);
        }
        {
            // Unread reports of the last connection are dropped, and HidReadReport can wait again
            // instead of returning Failed.
            std::lock_guard lock(m_inputMutex);
            m_inputs.clear();
            m_inputsEnded = false;
        }
        m_busyPid = 0;
        // Raised before the handle is set, so a thread that finds this device open already sees
        // its number.
        ++m_connection;
        SetAnswering(true);
        std::shared_ptr<CHidDevice> device = std::move(opened.device);
        // Must come before the thread starts: IoLoop runs only while the handle holds its device
        // and would otherwise end at once.
        m_hDevice.Set(device);
        std::lock_guard lock(m_ioMutex);
        m_stopIo = false;
        m_ioThread = std::thread([this, device, length = caps.inputReportByteLength] { IoLoop(device, length); });
        return true;
    }
    return false;
}

void CControllerLink::IoLoop(std::shared_ptr<CHidDevice> device, std::size_t inputLength) {
    pthread_setname_np(pthread_self(), "vantor4-io");
    // Signals go to the program's other threads: none interrupts a read here.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);

    std::vector<std::uint8_t> report(inputLength, 0);
    std::optional<InputReport> last;
    auto lastReport = std::chrono::steady_clock::now();
    // Until a Close, or a failure (of a write too) has closed the handle.
    while (!m_stopIo && m_hDevice.Get() == device) {
        {
            // A queued write or a Close wakes it at once; the reports the
            // device holds meanwhile wait in its buffer, as many as it keeps.
            std::unique_lock lock(m_queueMutex);
            // The condition is also checked before sleeping, so a write queued during the last
            // read does not wait out the period.
            m_ioWake.wait_for(lock, std::chrono::milliseconds(kIoPeriodMs),
                              [this] { return m_stopIo || !m_writes.empty(); });
        }
        // With nothing queued, m_writeMutex is left alone and the reads do not wait behind a
        // direct write.
        if (WritesQueued()) {
            std::lock_guard lock(m_writeMutex);
            WriteQueuedLocked(device);
        }
        std::size_t got = 0;
        if (!ReadWaiting(*device, report, last, got)) {
            ReportLost(device);
            break;
        }
        WatchSilence(got > 0, lastReport);
    }
    // What was queued before a Close still goes out, in its order.
    {
        // After a failure too, the writes left over are tried on the device this thread still
        // holds, and their WriteDone is told the result.
        std::lock_guard lock(m_writeMutex);
        WriteQueuedLocked(device);
    }
    EndInputs();
}

bool CControllerLink::ReadWaiting(CHidDevice& device, std::vector<std::uint8_t>& report,
                                  std::optional<InputReport>& last, std::size_t& got) {
    // Bounded, so that a flood cannot hold the writes up.
    for (std::size_t i = 0; i < kInputReports; ++i) {
        // Timeout 0 makes this a poll. An interrupted try counts towards the 64 as well, so the
        // loop ends even if signals keep coming.
        const HidReadResult result = device.Read(report.data(), report.size(), 0);
        if (result == HidReadResult::Failed) return false;
        if (result == HidReadResult::Interrupted) continue;  // a signal: read again
        if (result == HidReadResult::NoReport) break;
        ++got;
        InputReport input{};
        // Only the first 4 bytes are kept; with a report length of 3 the last byte stays 0.
        std::copy_n(report.begin(), std::min(input.size(), report.size()), input.begin());
        // An empty optional equals no report, so the first one counts as changed. A difference
        // beyond the 4 kept bytes is not noticed.
        const bool changed = input != last;
        last = input;
        {
            std::lock_guard lock(m_inputMutex);
            if (m_inputs.size() >= kInputReports) m_inputs.pop_front();
            m_inputs.push_back(input);
        }
        m_inputReady.notify_all();
        if (changed) {
            // m_inputMutex is free again here, so the listener may call TakeInputs; calling
            // SetInputListener from it would deadlock.
            std::lock_guard lock(m_inputListenerMutex);
            if (m_inputListener) m_inputListener();
        }
    }
    return true;
}

void CControllerLink::WatchSilence(bool reportCame, std::chrono::steady_clock::time_point& lastReport) {
    // Silence is measured between passes of the loop: if the last report was found at 0 ms and
    // passes follow every 100 ms, the one at 500 ms is the first to report it.
    const auto now = std::chrono::steady_clock::now();
    if (reportCame) {
        lastReport = now;
        SetAnswering(true);
    } else if (now - lastReport >= kSilenceLimit) {
        SetAnswering(false);
    }
}

void CControllerLink::SetAnswering(bool answering) {
    // The exchange returns the old value, so repeated calls with the same state stop here without
    // a lock. HidOpenDevice calls this too, so a change back to true may be told on the opening
    // thread.
    if (m_answering.exchange(answering) == answering) return;
    std::lock_guard lock(m_answeringListenerMutex);
    if (m_answeringListener) m_answeringListener(answering);
}

void CControllerLink::SetAnsweringListener(std::function<void(bool)> listener) {
    std::lock_guard lock(m_answeringListenerMutex);
    m_answeringListener = std::move(listener);
}

void CControllerLink::EndInputs() {
    {
        std::lock_guard lock(m_inputMutex);
        // Set under the lock so that a reader between checking its condition and falling asleep
        // cannot miss the notification.
        m_inputsEnded = true;
    }
    m_inputReady.notify_all();
}

bool CControllerLink::WriteLocked(const std::shared_ptr<CHidDevice>& device, const std::uint8_t* report,
                                   std::size_t count) {
    // Clears what a longer report left behind: 4 bytes written to an 8-byte buffer leave bytes 4
    // to 7 at 0. A report longer than the buffer is cut, and byte 0 ends up 0 whatever the caller
    // passed.
    std::fill(m_OutputReport.begin(), m_OutputReport.end(), 0);
    std::copy_n(report, std::min(count, m_OutputReport.size()), m_OutputReport.begin());
    if (!m_OutputReport.empty()) m_OutputReport[0] = 0;

    if (!device) {
        AwaitLossTold();
        return false;
    }
    if (device->Write(m_OutputReport.data(), m_OutputReport.size())) return true;
    // The lost listener runs inside this call with m_writeMutex still held, so a listener that
    // wrote a report would deadlock.
    ReportLost(device);
    return false;
}

bool CControllerLink::WritesQueued() const {
    std::lock_guard lock(m_queueMutex);
    return !m_writes.empty();
}

void CControllerLink::WriteQueuedLocked(const std::shared_ptr<CHidDevice>& device) {
    for (;;) {
        QueuedWrite next;
        {
            // Held only to take one entry off, so QueueWrite never waits for the device.
            std::lock_guard lock(m_queueMutex);
            if (m_writes.empty()) return;
            next = std::move(m_writes.front());
            m_writes.pop_front();
        }
        // Taken before the write, so a slow device does not shift the time. A failed write does
        // not stop the loop, and the entries behind it are still tried.
        const auto at = std::chrono::steady_clock::now();
        const bool written = WriteLocked(device, next.report.data(), next.report.size());
        if (next.done) next.done(written, at);
    }
}

int CControllerLink::HidWriteReport(const std::uint8_t* report, std::uint16_t count) {
    std::lock_guard lock(m_writeMutex);
    const std::shared_ptr<CHidDevice> device = m_hDevice.Get();
    if (!device) {  // closed: the I/O thread still sends what was queued
        AwaitLossTold();
        return 1;
    }
    WriteQueuedLocked(device);
    // The result covers this report alone; failures of queued ones go to their own WriteDone.
    return WriteLocked(device, report, count) ? 0 : 1;
}

void CControllerLink::QueueWrite(const std::uint8_t* report, std::uint16_t count, WriteDone done) {
    {
        std::lock_guard lock(m_queueMutex);
        if (IsOpen()) {
            // The bytes are copied, so the caller may reuse its buffer at once.
            m_writes.push_back({std::vector<std::uint8_t>(report, report + count), std::move(done)});
            m_ioWake.notify_all();
            return;
        }
    }
    // Runs on the caller's own thread, with neither the queue lock nor the write lock held by this
    // call.
    if (done) done(false, std::chrono::steady_clock::now());
}

std::vector<InputReport> CControllerLink::TakeInputs() {
    // Shares one queue with HidReadReport: a report taken by either is gone for the other.
    std::lock_guard lock(m_inputMutex);
    std::vector<InputReport> taken(m_inputs.begin(), m_inputs.end());
    m_inputs.clear();
    return taken;
}

HidReadResult CControllerLink::HidReadReport(InputReport& input, int timeoutMs) {
    std::unique_lock lock(m_inputMutex);
    m_inputReady.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return !m_inputs.empty() || m_inputsEnded; });
    // Looks at the queue before the flag: with two reports left after the end, two calls return
    // Report and the third Failed.
    if (m_inputs.empty()) return m_inputsEnded ? HidReadResult::Failed : HidReadResult::NoReport;
    input = m_inputs.front();
    m_inputs.pop_front();
    return HidReadResult::Report;
}

void CControllerLink::SetLostListener(std::function<void()> listener) {
    std::lock_guard lock(m_lostMutex);
    m_lostListener = std::move(listener);
}

void CControllerLink::SetInputListener(std::function<void()> listener) {
    std::lock_guard lock(m_inputListenerMutex);
    m_inputListener = std::move(listener);
}

void CControllerLink::AwaitLossTold() {
    // A loss closes the handle and tells the listener under m_lostMutex:
    // once it is taken here, a loss that closed the handle has been told.
    std::lock_guard lock(m_lostMutex);
}

void CControllerLink::ReportLost(const std::shared_ptr<CHidDevice>& device) {
    {
        std::lock_guard lock(m_lostMutex);
        // Closed already, by a Close or by another thread that saw the failure first.
        if (m_hDevice.Get() != device) return;
        // Closed before the listener is called, so IsOpen is already false for it.
        m_hDevice.CloseIf(device);
        if (m_lostListener) m_lostListener();
    }
    EndInputs();
}

void CControllerLink::Close() {
    {
        // Waits for a loss being told, so the lost listener must not call Close itself.
        std::lock_guard lock(m_lostMutex);
        m_stopIo = true;
        m_hDevice.Close();
    }
    {
        // m_stopIo is already set; taking the lock ensures the I/O thread either sees it in its
        // check or is asleep and gets woken.
        std::lock_guard lock(m_queueMutex);
        m_ioWake.notify_all();
    }
    EndInputs();
}

void CControllerLink::WaitClosed() {
    // A second caller waits here, then finds nothing left to join. The I/O thread must not call
    // this, as it would wait for itself.
    std::lock_guard lock(m_ioMutex);
    if (m_ioThread.joinable()) m_ioThread.join();
}

HidCaps CControllerLink::Caps() const {
    std::lock_guard lock(m_writeMutex);
    return m_HidCaps;
}

std::vector<std::uint8_t> CControllerLink::LastOutputReport() const {
    std::lock_guard lock(m_writeMutex);
    return m_OutputReport;
}
