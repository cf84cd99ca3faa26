/*
 * Checks which setting values turn tracing on: a null pointer, "" and exactly "0" leave it off, so
 * "00" turns it on.
 */
#include "platform/trace.h"

#include <gtest/gtest.h>

TEST(TraceTest, OnlyAValueOtherThanEmptyOrZeroTurnsTracingOn) {
    struct Case {
        const char* value;
        bool on;
    };
    const Case cases[] = {
        {nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}, {"00", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TraceWanted(c.value), c.on) << (c.value ? c.value : "(not set)");
    }
}
