#include "device/controllerlink.h"

#include <algorithm>

std::shared_ptr<CHidDevice> CHidHandle::Get() const {
    std::lock_guard lock(m_mutex);
    return m_device;
}

void CHidHandle::Set(std::shared_ptr<CHidDevice> device) {
    std::lock_guard lock(m_mutex);
    m_device = std::move(device);
}

void CHidHandle::Close() { Set(nullptr); }

void CHidHandle::CloseIf(const std::shared_ptr<CHidDevice>& device) {
    std::lock_guard lock(m_mutex);
    if (m_device == device) m_device.reset();
}

void CControllerLink::UseBackend(CHidBackend* backend) {
    m_hDevice.Close();
    m_backend = backend;
}

bool CControllerLink::HidOpenDevice(bool bSearch) {
    m_busyPid = 0;
    if (!bSearch) return false;
    m_hDevice.Close();
    if (!m_backend || !m_backend->BeginEnumeration()) return false;

    for (int i = 0; i < kSearchedInterfaces; ++i) {
        std::string path;
        const CHidBackend::Interface found = m_backend->GetInterface(i, path);
        if (found == CHidBackend::Interface::None) continue;
        if (found == CHidBackend::Interface::DetailError) return false;

        HidOpened opened = m_backend->Open(path);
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
            std::lock_guard lock(m_readMutex);
            m_InputReport.assign(caps.inputReportByteLength, 0);
        }
        m_busyPid = 0;
        m_hDevice.Set(std::move(opened.device));
        return true;
    }
    return false;
}

int CControllerLink::HidWriteReport(const std::uint8_t* report, std::uint16_t count) {
    std::lock_guard lock(m_writeMutex);
    std::fill(m_OutputReport.begin(), m_OutputReport.end(), 0);
    std::copy_n(report, std::min<std::size_t>(count, m_OutputReport.size()), m_OutputReport.begin());
    if (!m_OutputReport.empty()) m_OutputReport[0] = 0;

    const std::shared_ptr<CHidDevice> device = m_hDevice.Get();
    if (device && device->Write(m_OutputReport.data(), m_OutputReport.size())) return 0;
    if (device) m_hDevice.CloseIf(device);
    return 1;
}

HidReadResult CControllerLink::HidReadReport(InputReport& input, int timeoutMs) {
    const std::shared_ptr<CHidDevice> device = m_hDevice.Get();
    if (!device) return HidReadResult::Failed;
    std::lock_guard lock(m_readMutex);
    const HidReadResult result = device->Read(m_InputReport.data(), m_InputReport.size(), timeoutMs);
    if (result == HidReadResult::Failed) m_hDevice.CloseIf(device);
    if (result != HidReadResult::Report) return result;
    input.fill(0);
    std::copy_n(m_InputReport.begin(), std::min(input.size(), m_InputReport.size()), input.begin());
    return result;
}

HidCaps CControllerLink::Caps() const {
    std::lock_guard lock(m_writeMutex);
    return m_HidCaps;
}

std::vector<std::uint8_t> CControllerLink::LastOutputReport() const {
    std::lock_guard lock(m_writeMutex);
    return m_OutputReport;
}
