#pragma once

#include <atomic>

// Process-wide run state shared by the tick thread, the run workers and the
// drawing code. Plain loads and stores; each value is atomic on its own.

// Progress count published by the progress worker for redraws.
extern std::atomic<int> g_SynCount;
// Ticks in the whole experiment: experiment time in ms / 20.
extern std::atomic<int> g_TickLimit;
// The current run has reached its end.
extern std::atomic<bool> g_bFinished;
