#pragma once

#include <string>

#include "device/hiddevice.h"

// A vantor4-emu process listening on a Unix socket, as the one HID interface
// there is while the socket exists.
class CSocketBackend : public CHidBackend {
public:
    explicit CSocketBackend(std::string socketPath) : m_path(std::move(socketPath)) {}

    bool BeginEnumeration() override { return true; }
    Interface GetInterface(int index, std::string& path) override;
    HidOpened Open(const std::string& path) override;
    bool IsEmulated() const override { return true; }

private:
    std::string m_path;
};
