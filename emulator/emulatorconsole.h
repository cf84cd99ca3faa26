#pragma once

#include <string>

class CVantorEmulator;

// One command line for the emulator, as typed on vantor4-emu's standard
// input or sent to its control socket: mode CODE, run, unplug, plug, state,
// quit. Returns the reply line; quit is set by "quit".
std::string RunEmulatorCommand(CVantorEmulator& emulator, const std::string& line, bool& quit);
