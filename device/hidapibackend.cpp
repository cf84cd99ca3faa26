#include "device/hidapibackend.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <span>

#include "device/devicelock.h"
#include "device/hidreportid.h"
#include "device/reportdescriptor.h"

namespace {

// hidapi's messages are wide strings; what is not ASCII becomes '?'.
std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; *text; ++text) out += std::uint32_t(*text) < 0x80 ? char(*text) : '?';
    return out;
}

// /dev/hidrawN -> the report descriptor sysfs keeps for it.
std::vector<std::uint8_t> ReportDescriptorOf(const std::string& devicePath) {
    const auto slash = devicePath.rfind('/');
    const std::string node = devicePath.substr(slash == std::string::npos ? 0 : slash + 1);
    std::ifstream in("/sys/class/hidraw/" + node + "/device/report_descriptor", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HidapiDevice : public CHidDevice {
public:
    HidapiDevice(hid_device* device, std::unique_ptr<CDeviceLock> lock, HidAttributes attributes,
                 ReportLengths lengths)
        : m_device(device), m_lock(std::move(lock)), m_attributes(attributes), m_lengths(lengths) {}
    // The handle closes first, then the lock goes and the next program may open the controller.
    ~HidapiDevice() override { hid_close(m_device); }

    bool GetAttributes(HidAttributes& attributes) override {
        attributes = m_attributes;
        return true;
    }
    bool GetCaps(HidCaps& caps) override {
        caps = {m_lengths.input, m_lengths.output};
        return m_lengths.input > 0 && m_lengths.output > 0;
    }
    bool Write(const std::uint8_t* report, std::size_t length) override {
        if (!HidrawWritable({report, length}, m_lengths.numberedReports)) return false;
        // hidraw counts the id byte as written even when it does not send it.
        // A write a signal interrupted sent nothing and is made again.
        std::lock_guard lock(m_callMutex);
        for (;;) {
            errno = 0;
            const int n = hid_write(m_device, report, length);
            if (n < 0 && errno == EINTR) continue;
            return n == int(length);
        }
    }
    HidReadResult Read(std::uint8_t* report, std::size_t length, int timeoutMs) override {
        const std::span<std::uint8_t> whole(report, length);
        const std::span<std::uint8_t> target = HidrawReadTarget(whole, m_lengths.numberedReports);
        if (target.empty()) return HidReadResult::Failed;
        // hidapi returns -1 both when a signal interrupts its poll or read
        // (errno EINTR) and when the device hangs up (POLLHUP or POLLERR,
        // errno left as it was): only the second is a lost device.
        std::lock_guard lock(m_callMutex);
        errno = 0;
        const int n = hid_read_timeout(m_device, target.data(), target.size(), timeoutMs);
        if (n < 0) return errno == EINTR ? HidReadResult::Interrupted : HidReadResult::Failed;
        if (n == 0) return HidReadResult::NoReport;
        CompleteHidrawRead(whole, m_lengths.numberedReports, std::size_t(n));
        return HidReadResult::Report;
    }

private:
    // hidapi keeps one error text per device, which its reads and writes
    // both replace: one call at a time. The link's reads do not wait, so a
    // write waits no longer than a read takes.
    std::mutex m_callMutex;
    hid_device* m_device;
    std::unique_ptr<CDeviceLock> m_lock;
    HidAttributes m_attributes;
    ReportLengths m_lengths;
};

}  // namespace

CHidapiBackend::CHidapiBackend() {
    m_started = hid_init() == 0;
    if (!m_started) {
        const wchar_t* why = hid_error(nullptr);
        m_error = "The HID library could not start: " + Narrow(why ? why : L"no reason given");
    }
}

CHidapiBackend::~CHidapiBackend() {
    if (m_started) hid_exit();
}

bool CHidapiBackend::BeginEnumeration() {
    m_entries.clear();
    if (!m_started) return false;
    hid_device_info* list = hid_enumerate(0, 0);
    for (hid_device_info* d = list; d; d = d->next) {
        m_entries.push_back({d->path, {d->vendor_id, d->product_id}});
    }
    hid_free_enumeration(list);
    return true;
}

CHidBackend::Interface CHidapiBackend::GetInterface(int index, std::string& path) {
    if (index < 0 || index >= int(m_entries.size())) return Interface::None;
    path = m_entries[std::size_t(index)].path;
    return Interface::Present;
}

HidOpened CHidapiBackend::Open(const std::string& path) {
    const auto entry = std::find_if(m_entries.begin(), m_entries.end(),
                                    [&path](const Entry& e) { return e.path == path; });
    if (entry == m_entries.end()) return {};
    // Only the controller is taken for this program alone; another vendor's
    // device is opened just to be looked at, and locks of others on it do not matter.
    DeviceLockAttempt lock;
    if (entry->attributes.vendorId == kVantorVendorId && entry->attributes.productId == kVantorProductId) {
        lock = CDeviceLock::Take(path);
        if (!lock.lock) return {nullptr, lock.busyPid};
    }
    hid_device* device = hid_open_path(path.c_str());
    if (!device) return {};
    return {std::make_unique<HidapiDevice>(device, std::move(lock.lock), entry->attributes,
                                           ParseReportDescriptor(ReportDescriptorOf(path)))};
}
