/*
 * Translates mode names, opens the controller and words its failures for the commands. Choose
 * gives the link its backend, which must happen before the device is opened; Connect does both in
 * that order. Failures go through Fail, so a caller only passes on the exit code: 2 when the
 * controller cannot be opened, 1 when it is lost later.
 */
#include "controller.h"

#include <map>

#include "commands.h"
#include "device/reports.h"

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

// A number outside the table reads as "manual". The pointer stays valid because it points into the
// constant table.
const char* ModeName(int mode) {
    for (const auto& [name, value] : kModes) {
        if (value == mode) return name.c_str();
    }
    return "manual";
}

bool Controller::Choose(const std::string& device, int& exitCode) {
    std::string error;
    m_choice = ChooseDevice(device, error);
    if (!m_choice.backend) {
        exitCode = Fail(kExitBadInput, error);
        return false;
    }
    m_device = device;
    // The link gets a plain pointer, so m_choice must keep the backend for as long as the link
    // uses it.
    m_link.UseBackend(m_choice.backend.get());
    return true;
}

bool Controller::Connect(const std::string& device, int& exitCode) {
    if (!Choose(device, exitCode)) return false;
    if (m_link.HidOpenDevice(true)) {
        return true;
    }
    exitCode = CannotConnect(m_link, *m_choice.backend, device);
    return false;
}

int CannotConnect(const CControllerLink& link, const CHidBackend& backend, const std::string& device) {
    // BusyPid 4321 gives "process 4321", a negative one "process not known", and 0 moves on to the
    // backend's own reason.
    if (const int pid = link.BusyPid(); pid != 0) {
        const std::string holder = pid > 0 ? "process " + std::to_string(pid) : "process not known";
        return Fail(kExitBadInput, "Vantor-4 is in use by another program (" + holder + ") (device " + device + ")");
    }
    const std::string why = backend.Error();
    return Fail(kExitBadInput, "Can't connect to Vantor-4! (device " + device + (why.empty() ? "" : ": " + why) + ")");
}

int ControllerLost(const std::string& device) {
    return Fail(kExitFailure, "Vantor-4 Disconnected! (device " + device + ")");
}

int Controller::Lost() const { return ControllerLost(m_device); }
