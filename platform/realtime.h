#pragma once

// Asks for real-time (first-in, first-out) scheduling of the calling thread
// at the lowest real-time priority, for threads whose work is due on the
// tick. Best effort: where the system does not allow it the thread runs on
// as it was.
void RequestRealTimeScheduling();
