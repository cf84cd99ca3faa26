/*
 * Gives each run state its fixed lower-case word; a value outside the enumeration reads as "idle".
 */
#include "run/runstate.h"

const char* RunStateText(RunState state) {
    switch (state) {
        case RunState::Idle: return "idle";
        case RunState::Running: return "running";
        case RunState::Paused: return "paused";
        case RunState::Finishing: return "finishing";
        case RunState::Downloading: return "downloading";
    }
    return "idle";
}
