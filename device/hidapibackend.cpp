#include "device/hidapibackend.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "device/reportdescriptor.h"

namespace {

// /dev/hidrawN -> the report descriptor sysfs keeps for it.
std::vector<std::uint8_t> ReportDescriptorOf(const std::string& devicePath) {
    const auto slash = devicePath.rfind('/');
    const std::string node = devicePath.substr(slash == std::string::npos ? 0 : slash + 1);
    std::ifstream in("/sys/class/hidraw/" + node + "/device/report_descriptor", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HidapiDevice : public CHidDevice {
public:
    HidapiDevice(hid_device* device, HidAttributes attributes, ReportLengths lengths)
        : m_device(device), m_attributes(attributes), m_lengths(lengths) {}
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
        return hid_write(m_device, report, length) == int(length);
    }
    HidReadResult Read(std::uint8_t* report, std::size_t length, int timeoutMs) override {
        if (length == 0) return HidReadResult::Failed;
        // hidraw gives no report id byte for a device that numbers no reports.
        std::uint8_t* data = m_lengths.numberedReports ? report : report + 1;
        const std::size_t room = m_lengths.numberedReports ? length : length - 1;
        if (!m_lengths.numberedReports) report[0] = 0;
        const int n = hid_read_timeout(m_device, data, room, timeoutMs);
        if (n < 0) return HidReadResult::Failed;
        if (n == 0) return HidReadResult::NoReport;
        std::fill(data + n, data + room, 0);
        return HidReadResult::Report;
    }

private:
    hid_device* m_device;
    HidAttributes m_attributes;
    ReportLengths m_lengths;
};

}  // namespace

CHidapiBackend::CHidapiBackend() { hid_init(); }

CHidapiBackend::~CHidapiBackend() { hid_exit(); }

bool CHidapiBackend::BeginEnumeration() {
    m_entries.clear();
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
    hid_device* device = hid_open_path(path.c_str());
    if (!device) return {};
    return {std::make_unique<HidapiDevice>(device, entry->attributes,
                                           ParseReportDescriptor(ReportDescriptorOf(path)))};
}
