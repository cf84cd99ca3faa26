/*
 * Maps each ending to its fixed words; a value outside the enumeration reads as "stopped".
 */
#include "run/runend.h"

const char* RunEndText(RunEnd how) {
    switch (how) {
        case RunEnd::ReachedEnd: return "reached its end";
        case RunEnd::Stopped: return "stopped";
        case RunEnd::ControllerLost: return "controller lost";
        case RunEnd::Closed: return "closed";
    }
    return "stopped";
}
