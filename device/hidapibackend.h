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
    std::unique_ptr<CHidDevice> Open(const std::string& path) override;
    std::string Name() const override { return "hid"; }

    // The interfaces of the last enumeration, for listing.
    struct Entry {
        std::string path;
        HidAttributes attributes;
        std::string product;
    };
    const std::vector<Entry>& Entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};
