#pragma once

#include <string>

#include "device/hiddevice.h"

// A vantor4-emu process listening on a Unix socket, as the one HID interface
// there is while the socket exists.
class CSocketBackend : public CHidBackend {
public:
    // helloTimeoutMs: how long Open waits for the emulator's first message.
    explicit CSocketBackend(std::string socketPath, int helloTimeoutMs = 2'000)
        : m_path(std::move(socketPath)), m_helloTimeoutMs(helloTimeoutMs) {}

    bool BeginEnumeration() override { return true; }
    Interface GetInterface(int index, std::string& path) override;
    // Refused with the holder's process id when another program is connected.
    HidOpened Open(const std::string& path) override;
    bool IsEmulated() const override { return true; }

private:
    std::string m_path;
    int m_helloTimeoutMs;
};
