#pragma once

// Diagnostic trace lines for developers. They go to standard error only when
// the environment variable VANTOR4_TRACE is set; users never see them.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
