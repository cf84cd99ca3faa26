#pragma once

#include <string>

#include "device/controllerlink.h"
#include "emulator/devicechoice.h"
#include "run/runengine.h"

// What the controller commands share: the mode names and the chosen controller.

// The mode names "manual", "online", "offline", "hostmanual" and "ttl" to
// mode numbers (false with the exit code set for another name), and back.
bool ParseMode(const std::string& name, int& mode, int& exitCode);
const char* ModeName(int mode);

// Why the controller could not be opened: "Can't connect to Vantor-4!", or
// who holds it when another program does; the exit code.
int CannotConnect(const CControllerLink& link, const CHidBackend& backend, const std::string& device);
// The controller was lost on the way: "Vantor-4 Disconnected!"; the exit code.
int ControllerLost(const std::string& device);

// The chosen backend, the link to the controller opened and the run engine
// over it, for as long as the command runs.
class Controller {
public:
    // Chooses the backend; false with a message for a name that is none.
    bool Choose(const std::string& device, int& exitCode);
    // Chooses and opens the controller; without one: "Can't connect to
    // Vantor-4!", or who holds it when another program does.
    bool Connect(const std::string& device, int& exitCode);

    CHidBackend& Backend() { return *m_choice.backend; }
    CControllerLink& Link() { return m_link; }
    CRunEngine& Engine() { return m_engine; }
    // Reports the controller lost on the way; the exit code.
    int Lost() const;

private:
    DeviceChoice m_choice;
    CControllerLink m_link;
    CRunEngine m_engine{m_link};  // goes first: its clock uses the link
    std::string m_device;
};
