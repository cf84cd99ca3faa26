#pragma once

#include <chrono>

// SIGINT and SIGTERM turned into a flag that a command's loop looks at, and
// into a wake-up that a thread can wait for.
void CatchInterrupts();
// SIGHUP too, for a command that reads its settings again on it (taken by
// WaitForSignal; WaitForInterrupt passes over it).
void CatchReloads();
bool Interrupted();
// Waits up to timeout for the next interrupt; true when one came (each
// interrupt is taken by one wait).
bool WaitForInterrupt(std::chrono::milliseconds timeout);
// Ends a WaitForInterrupt without an interrupt: it returns false.
void WakeInterruptWait();

enum class CaughtSignal { None, Interrupt, Reload };
// Waits up to timeout for the next interrupt or reload; None when woken
// without one, or when the time passed.
CaughtSignal WaitForSignal(std::chrono::milliseconds timeout);
