/*
 * Prints formatted messages to stderr when VANTOR4_TRACE turns them on.
 */
#include "platform/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string_view>

bool TraceWanted(const char* value) {
    return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

namespace {
bool TraceEnabled() {
    // Read once, on the first call; later changes to the environment have no effect.
    static const bool enabled = TraceWanted(std::getenv("VANTOR4_TRACE"));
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
