#include "emulator/devicechoice.h"

#include <cstdlib>

#include "device/hidapibackend.h"
#include "device/socketbackend.h"
#include "emulator/emulatorbackend.h"
#include "emulator/vantoremulator.h"

DeviceChoice::DeviceChoice() = default;
DeviceChoice::~DeviceChoice() = default;
DeviceChoice::DeviceChoice(DeviceChoice&&) noexcept = default;
DeviceChoice& DeviceChoice::operator=(DeviceChoice&&) noexcept = default;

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
        choice.emulator = std::make_unique<CVantorEmulator>(EmulatorConfig{});
        choice.backend = std::make_unique<CEmulatorBackend>(*choice.emulator);
    } else if (name.rfind("emulator:", 0) == 0 && name.size() > 9) {
        choice.backend = std::make_unique<CSocketBackend>(name.substr(9));
    } else {
        error = "unknown device \"" + name + "\": use hid, emulator or emulator:PATH";
    }
    return choice;
}
