#pragma once

#include <memory>
#include <string>

#include "device/hiddevice.h"

class CVantorEmulator;

// The controller a program talks to, chosen by name: "hid" (the real one),
// "emulator" (emulated in this process) or "emulator:PATH" (a vantor4-emu
// listening at PATH; "emulator:" alone means DefaultEmulatorSocket()). Holds
// the in-process emulator when there is one.
struct DeviceChoice {
    DeviceChoice();
    ~DeviceChoice();
    DeviceChoice(DeviceChoice&&) noexcept;
    DeviceChoice& operator=(DeviceChoice&&) noexcept;

    std::unique_ptr<CVantorEmulator> emulator;
    std::unique_ptr<CHidBackend> backend;
};

// Where vantor4-emu listens unless told otherwise:
// $XDG_RUNTIME_DIR/vantor4-emu.sock, or /tmp/vantor4-emu-UID.sock when
// XDG_RUNTIME_DIR is unset or empty.
std::string DefaultEmulatorSocket();

// The name from --device, else $VANTOR4_DEVICE, else "hid".
std::string DeviceName(const std::string& option);

// nullptr backend and a message in error for a name that is none of the three.
DeviceChoice ChooseDevice(const std::string& name, std::string& error);
