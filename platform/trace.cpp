#include "platform/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
bool TraceEnabled() {
    static const bool enabled = std::getenv("VANTOR4_TRACE") != nullptr;
    return enabled;
}
}  // namespace

void Trace(const char* format, ...) {
    if (!TraceEnabled()) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}
