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
    HidOpened Open(const std::string& path) override;

private:
    // The interfaces of the last enumeration.
    struct Entry {
        std::string path;
        HidAttributes attributes;
    };
    std::vector<Entry> m_entries;
};
