#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// Process-wide run state shared by the tick thread, the run workers and the
// drawing code. Plain loads and stores; each value is atomic on its own.

// Progress count published by the progress worker for redraws.
extern std::atomic<int> g_SynCount;
// Ticks in the whole experiment: experiment time in ms / 20.
extern std::atomic<int> g_TickLimit;
// The current run has reached its end.
extern std::atomic<bool> g_bFinished;

// The transmission arrays: for event k of the compiled table, its valve-state
// byte and its time in ticks. Read by the transmission worker during a run,
// rebuilt and emptied by the document; always under g_csTable.
extern std::mutex g_csTable;
extern std::vector<std::uint8_t> g_EventStates;
extern std::vector<int> g_EventTimes;
