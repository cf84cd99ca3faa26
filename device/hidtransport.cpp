/*
 * Finds the controller through the chosen backend and moves whole reports to and from it in
 * buffers sized to its report lengths. HidUseBackend must come before HidOpenDevice, which sizes
 * the buffers and fills the handle. Each transfer then takes its own reference from the handle, so
 * a close on another thread cannot destroy the device in mid-transfer. A failed transfer clears
 * the handle, and later transfers through it fail until a device is set again.
 */
#include "device/hidtransport.h"

#include <algorithm>

CHidHandle g_hDevice;
HidCaps g_HidCaps;
std::vector<std::uint8_t> g_OutputReport;
std::vector<std::uint8_t> g_InputReport;
std::array<std::uint8_t, 4> g_InputCopy{};

namespace {

// The search looks at this many interface indices, whether or not the list is shorter.
constexpr int kSearchedInterfaces = 255;

CHidBackend* g_backend = nullptr;
// Serialises writes: the output buffer and the device write are one unit.
std::mutex g_writeMutex;

}  // namespace

std::shared_ptr<CHidDevice> CHidHandle::Get() const {
    std::lock_guard lock(m_mutex);
    return m_device;
}

void CHidHandle::Set(std::shared_ptr<CHidDevice> device) {
    std::lock_guard lock(m_mutex);
    m_device = std::move(device);
}

void CHidHandle::Close() { Set(nullptr); }

// Comparison and reset share one lock, so no other thread can put in a new device between them.
void CHidHandle::CloseIf(const std::shared_ptr<CHidDevice>& device) {
    std::lock_guard lock(m_mutex);
    if (m_device == device) m_device.reset();
}

void HidUseBackend(CHidBackend* backend) { g_backend = backend; }

bool HidOpenDevice(CHidHandle* phDevice, bool bSearch) {
    if (!bSearch) return false;
    // Closed before the search, so a search that fails leaves the handle empty.
    phDevice->Close();
    if (!g_backend || !g_backend->BeginEnumeration()) return false;

    for (int i = 0; i < kSearchedInterfaces; ++i) {
        std::string path;
        const CHidBackend::Interface found = g_backend->GetInterface(i, path);
        // An empty index is skipped, so gaps in the list do not end the search, while unreadable
        // details do.
        if (found == CHidBackend::Interface::None) continue;
        if (found == CHidBackend::Interface::DetailError) return false;

        std::unique_ptr<CHidDevice> device = g_backend->Open(path).device;
        if (!device) continue;
        HidAttributes attributes;
        if (!device->GetAttributes(attributes)) return false;  // closes it
        if (attributes.vendorId != kVantorVendorId || attributes.productId != kVantorProductId) {
            continue;  // someone else's device: closed as it goes out of scope
        }

        // A controller whose reports cannot carry a command is no use.
        HidCaps caps;
        // An output report needs id, command and two arguments; an input report needs id, selector
        // and run request.
        if (!device->GetCaps(caps) || caps.outputReportByteLength < 4 || caps.inputReportByteLength < 3) {
            return false;
        }
        // Buffers and handle change under the write lock, so a concurrent write cannot see them
        // half replaced.
        std::lock_guard lock(g_writeMutex);
        g_HidCaps = caps;
        g_OutputReport.assign(caps.outputReportByteLength, 0);
        g_InputReport.assign(caps.inputReportByteLength, 0);
        phDevice->Set(std::move(device));
        return true;
    }
    return false;
}

int HidWriteReport(CHidHandle* phDevice, const std::uint8_t* report, std::uint16_t count) {
    std::lock_guard lock(g_writeMutex);
    // Zeroed first, so a 4-byte command in a 65-byte report carries no leftovers of the previous
    // write.
    std::fill(g_OutputReport.begin(), g_OutputReport.end(), 0);
    std::copy_n(report, std::min<std::size_t>(count, g_OutputReport.size()), g_OutputReport.begin());
    if (!g_OutputReport.empty()) g_OutputReport[0] = 0;

    const std::shared_ptr<CHidDevice> device = phDevice->Get();
    if (device && device->Write(g_OutputReport.data(), g_OutputReport.size())) return 0;
    if (device) phDevice->CloseIf(device);
    return 1;
}

HidReadResult HidReadReport(CHidHandle* phDevice, std::uint16_t count, int timeoutMs) {
    const std::shared_ptr<CHidDevice> device = phDevice->Get();
    if (!device) return HidReadResult::Failed;
    const HidReadResult result = device->Read(g_InputReport.data(), g_InputReport.size(), timeoutMs);
    if (result == HidReadResult::NoReport) return result;
    std::fill(g_InputCopy.begin(), g_InputCopy.end(), 0);
    // The smallest of the three lengths bounds the copy: a count of 8 with a 65-byte report copies
    // 4 bytes.
    std::copy_n(g_InputReport.begin(), std::min<std::size_t>({count, g_InputCopy.size(), g_InputReport.size()}),
                g_InputCopy.begin());
    if (result == HidReadResult::Failed) phDevice->CloseIf(device);
    return result;
}
