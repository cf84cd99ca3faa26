#pragma once

// Where the controller's work stands: the one answer to "may the program
// edit, run, download or send a mode now?". The run engine owns it.
enum class RunState {
    Idle,         // nothing under way: every command is offered
    Running,      // an on-line run is counting its ticks
    Paused,       // an on-line run waits for Run again
    Finishing,    // the run's count is over; its end report, the valves after a stop and the worker are still going out
    Downloading,  // the experiment is being sent into the controller
};

// "idle", "running", "paused", "finishing", "downloading".
const char* RunStateText(RunState state);
