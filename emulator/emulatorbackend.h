#pragma once

#include "device/hiddevice.h"

class CVantorEmulator;

// The emulated controller in this process, as the one HID interface there is.
// It takes one host at a time: a second Open is refused with the holder's
// process id, this process's own when the holder is here.
class CEmulatorBackend : public CHidBackend {
public:
    explicit CEmulatorBackend(CVantorEmulator& emulator) : m_emulator(emulator) {}

    bool BeginEnumeration() override { return true; }
    Interface GetInterface(int index, std::string& path) override;
    HidOpened Open(const std::string& path) override;
    bool IsEmulated() const override { return true; }

private:
    CVantorEmulator& m_emulator;
};
