#pragma once

// Diagnostic trace lines for developers. They go to standard error only when
// the environment variable VANTOR4_TRACE is set to something other than
// empty or 0; users never see them.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whether a value of VANTOR4_TRACE (nullptr: not set) turns tracing on.
bool TraceWanted(const char* value);
