#pragma once

// How an on-line run ended.
enum class RunEnd {
    ReachedEnd,      // the count reached the experiment's time
    Stopped,         // Stop (the command, an interrupt of the command-line run)
    ControllerLost,  // a report could not be written, or the controller stopped answering
    Closed,          // the experiment or the program was closed during the run
};

// The words a run record uses: "reached its end", "stopped", "controller lost", "closed".
const char* RunEndText(RunEnd how);
