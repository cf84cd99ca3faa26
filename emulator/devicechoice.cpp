/*
 * Turns a device name into the backend that a program talks through. DeviceName settles the name
 * first, and ChooseDevice then builds the matching backend, with an emulator beside it when that
 * runs in this process. An unknown name leaves both pointers null and puts the reason in error.
 */
#include "emulator/devicechoice.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "device/hidapibackend.h"
#include "device/socketbackend.h"
#include "emulator/emulatorbackend.h"
#include "emulator/vantoremulator.h"

namespace {

constexpr char kSocketPrefix[] = "emulator:";

}  // namespace

// Defaulted here rather than in the header, because unique_ptr needs the complete CVantorEmulator
// to delete it and the header only forward-declares it.
DeviceChoice::DeviceChoice() = default;
DeviceChoice::~DeviceChoice() = default;
DeviceChoice::DeviceChoice(DeviceChoice&&) noexcept = default;
DeviceChoice& DeviceChoice::operator=(DeviceChoice&&) noexcept = default;

std::string DefaultEmulatorSocket() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) return std::string(runtime) + "/vantor4-emu.sock";
    return "/tmp/vantor4-emu-" + std::to_string(::getuid()) + ".sock";
}

std::string DeviceName(const std::string& option) {
    if (!option.empty()) return option;
    const char* env = std::getenv("VANTOR4_DEVICE");
    return env && *env ? env : "hid";
}

DeviceChoice ChooseDevice(const std::string& name, std::string& error) {
    DeviceChoice choice;
    if (name == "hid") {
        choice.backend = std::make_unique<CHidapiBackend>();
    } else if (name == "emulator") {
        // The backend is built on a reference to this emulator, so choice keeps both. Moving a
        // DeviceChoice moves only the pointers, and on destruction the backend goes first, being
        // declared last.
        choice.emulator = std::make_unique<CVantorEmulator>(EmulatorConfig{});
        choice.backend = std::make_unique<CEmulatorBackend>(*choice.emulator);
    } else if (name.rfind(kSocketPrefix, 0) == 0) {
        const std::string path = name.substr(std::strlen(kSocketPrefix));
        choice.backend = std::make_unique<CSocketBackend>(path.empty() ? DefaultEmulatorSocket() : path);
    } else {
        error = "unknown device \"" + name + "\": use hid, emulator or emulator:PATH";
    }
    return choice;
}
