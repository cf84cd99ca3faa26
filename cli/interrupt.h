#pragma once

#include <chrono>

// SIGINT and SIGTERM turned into a flag that a command's loop looks at, and
// into a wake-up that a thread can wait for.
void CatchInterrupts();
bool Interrupted();
// Waits up to timeout for the next interrupt; true when one came (each
// interrupt is taken by one wait).
bool WaitForInterrupt(std::chrono::milliseconds timeout);
// Ends a WaitForInterrupt without an interrupt: it returns false.
void WakeInterruptWait();
