/*
 * Checks which byte strings count as valid UTF-8, and how text that does not is made displayable.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

TEST(Utf8Test, Validity) {
    const std::pair<const char*, bool> cases[] = {
        {"KCl", true},
        {"Na\xC3\xAFve", true},
        {"\xE8\x96\xAC", true},
        {"\xF0\x9F\x92\x8A", true},
        {"Na\xEFve", false},          // Latin-1
        {"\xC3", false},              // cut short
        {"\xC0\xAF", false},          // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
    };
    for (const auto& [bytes, valid] : cases) EXPECT_EQ(IsValidUtf8(bytes), valid) << bytes;
}

// Valid text passes unchanged; in the second string the lone byte EF is read as Latin-1 and
// becomes C3 AF.
TEST(Utf8Test, DisplayTextFallsBackToLatin1) {
    EXPECT_EQ(DisplayText("Na\xC3\xAFve"), "Na\xC3\xAFve");
    EXPECT_EQ(DisplayText("Na\xEFve"), "Na\xC3\xAFve");
}
