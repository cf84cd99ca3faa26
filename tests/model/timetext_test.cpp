#include "model/timetext.h"

#include <gtest/gtest.h>

TEST(TimeTextTest, FormatTime) {
    const std::pair<int, const char*> cases[] = {
        {0, "00:00:00.00"},
        {3'723'450, "01:02:03.45"},
        {86'399'990, "23:59:59.99"},
        {1'005, "00:00:01.01"},  // 5 ms rounds up
        {1'004, "00:00:01.00"},
        {59'996, "00:00:59.100"},  // no carry into the seconds
        {256 * 3'600'000 + 1'000, "00:00:01.00"},  // the hour byte wraps
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(FormatTime(ms), text) << ms;
}

TEST(TimeTextTest, FormatTimeHMSDropsTheRemainder) {
    EXPECT_EQ(FormatTimeHMS(3'599'999), "00:59:59");
    EXPECT_EQ(FormatTimeHMS(3'723'450), "01:02:03");
}

TEST(TimeTextTest, ParseTime) {
    const std::pair<const char*, int> cases[] = {
        {"01:02:03.45", 3'723'450},
        {"00:00:59.100", 60'000},  // three hundredths digits
        {"23:59:59.99", 86'399'990},
        {"01:02:03", 3'723'000},    // no hundredths
        {"", 0},
        {"1:02:03.45", 3'723'050},  // fixed positions: hours "1:", hundredths "5"
        {"ab:cd:ef.gh", 0},
        {"01-02-03,45", 3'723'450},  // separators are not looked at
    };
    for (const auto& [text, ms] : cases) EXPECT_EQ(ParseTime(text), ms) << text;
}

TEST(TimeTextTest, ParseReadsBackWhatFormatWrites) {
    for (int ms = 0; ms < 90'000'000; ms += 777'770) {
        EXPECT_EQ(ParseTime(FormatTime(ms)), ms) << ms;
    }
}
