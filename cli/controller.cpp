#include "controller.h"

#include <map>

#include "commands.h"
#include "device/hidtransport.h"
#include "device/reports.h"
#include "run/runstate.h"

namespace {

const std::map<std::string, int> kModes = {{"manual", MODE_MANUAL},
                                           {"online", MODE_ONLINE},
                                           {"offline", MODE_OFFLINE},
                                           {"hostmanual", MODE_HOSTMANUAL},
                                           {"ttl", MODE_TTL}};

}  // namespace

bool ParseMode(const std::string& name, int& mode, int& exitCode) {
    const auto it = kModes.find(name);
    if (it == kModes.end()) {
        exitCode = Fail(kExitBadInput, "unknown mode \"" + name + "\": use manual, online, offline, hostmanual or ttl");
        return false;
    }
    mode = it->second;
    return true;
}

const char* ModeName(int mode) {
    for (const auto& [name, value] : kModes) {
        if (value == mode) return name.c_str();
    }
    return "manual";
}

Controller::~Controller() {
    g_hDevice.Close();
    g_bConnected = false;
    HidUseBackend(nullptr);
}

bool Controller::Choose(const std::string& device, int& exitCode) {
    std::string error;
    m_choice = ChooseDevice(device, error);
    if (!m_choice.backend) {
        exitCode = Fail(kExitBadInput, error);
        return false;
    }
    m_device = device;
    HidUseBackend(m_choice.backend.get());
    return true;
}

bool Controller::Connect(const std::string& device, int& exitCode) {
    if (!Choose(device, exitCode)) return false;
    if (HidOpenDevice(&g_hDevice, true)) {
        g_bConnected = true;
        return true;
    }
    exitCode = Fail(kExitBadInput, "Can't connect to Vantor-4! (device " + device + ")");
    return false;
}

int Controller::Lost() const { return Fail(kExitFailure, "Vantor-4 Disconnected! (device " + m_device + ")"); }
