#pragma once

#include <string>

#include "emulator/devicechoice.h"

// What the controller commands share: the mode names and the chosen controller.

// The mode names "manual", "online", "offline", "hostmanual" and "ttl" to
// mode numbers (false with the exit code set for another name), and back.
bool ParseMode(const std::string& name, int& mode, int& exitCode);
const char* ModeName(int mode);

// The chosen backend in use, and the controller opened, for as long as the
// command runs.
class Controller {
public:
    ~Controller();

    // Chooses the backend; false with a message for a name that is none.
    bool Choose(const std::string& device, int& exitCode);
    // Chooses and opens the controller; without one: "Can't connect to Vantor-4!".
    bool Connect(const std::string& device, int& exitCode);

    CHidBackend& Backend() { return *m_choice.backend; }
    // Reports the controller lost on the way; the exit code.
    int Lost() const;

private:
    DeviceChoice m_choice;
    std::string m_device;
};
