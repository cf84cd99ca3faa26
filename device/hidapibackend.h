#pragma once

#include <string>
#include <vector>

#include "device/hiddevice.h"

// The real controller through hidapi (Linux hidraw). Report lengths come
// from the device's report descriptor in sysfs.
class CHidapiBackend : public CHidBackend {
public:
    CHidapiBackend();
    ~CHidapiBackend() override;

    bool BeginEnumeration() override;
    Interface GetInterface(int index, std::string& path) override;
    // An interface opened here is locked against other programs until its device
    // is destroyed; when another program holds it, busyPid names that program.
    HidOpened Open(const std::string& path) override;

    // Why the HID library could not start; empty when it did.
    std::string Error() const override { return m_error; }

private:
    // The interfaces of the last enumeration.
    struct Entry {
        std::string path;
        HidAttributes attributes;
    };
    std::vector<Entry> m_entries;
    bool m_started = false;
    std::string m_error;
};
