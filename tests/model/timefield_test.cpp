/*
 * Checks the rules behind a time entry split into hours, minutes, seconds and hundredths, each
 * kept as its own text. Milliseconds are turned into the four texts and back, a whole time text is
 * cut into them, and typed characters, finished fields, steps and complete records are held
 * against the limits of their field. The tests walk tables of cases and share no state, so a new
 * rule usually means one more row and the order of the tests does not matter.
 */
#include "model/timefield.h"

#include <gtest/gtest.h>

#include <string>

// Rounding works on what is left after the whole seconds: 59'996 leaves 996, and (996 + 5) / 10 is
// 100, so the last text can have three digits.
TEST(TimeFieldTest, TimeToFieldTextsRoundsHundredthsWithoutCarry) {
    const std::pair<int, TimeFieldTexts> cases[] = {
        {0, {"00", "00", "00", "00"}},
        {86'399'990, {"23", "59", "59", "99"}},
        {3'723'450, {"01", "02", "03", "45"}},
        {1'005, {"00", "00", "01", "01"}},  // 5 ms rounds up
        {1'004, {"00", "00", "01", "00"}},
        {59'996, {"00", "00", "59", "100"}},  // no carry into the seconds
    };
    for (const auto& [ms, texts] : cases) EXPECT_EQ(TimeToFieldTexts(ms), texts) << ms;
}

// Each text counts for its leading digits, or for 0 when it has none, so bad text lowers the time
// but is not reported. The hour 257 becomes 257 - 256 = 1.
TEST(TimeFieldTest, FieldTextsToTimeReadsWhateverTheFieldsHold) {
    const std::pair<TimeFieldTexts, int> cases[] = {
        {{"23", "59", "59", "99"}, 86'399'990},
        {{"", "", "", ""}, 0},
        {{"1", "2", "3", "4"}, 3'723'040},
        {{"1a", "x", "07", "5"}, 3'600'000 + 7'000 + 50},  // atoi reading
        {{"257", "0", "0", "0"}, 3'600'000},                // hours taken as a byte
        {{"0", "0", "0", "100"}, 1'000},                    // hundredths as a whole number
    };
    for (const auto& [texts, ms] : cases) {
        EXPECT_EQ(FieldTextsToTime(texts), ms) << JoinFieldTexts(texts);
    }
    // A round trip loses only what hundredths cannot hold: 1'005 is shown as 1 second and "01" and
    // comes back as 1'010, which is also (1'005 + 5) / 10 * 10.
    for (int ms : {0, 1'005, 3'723'450, 86'399'990}) {
        EXPECT_EQ(FieldTextsToTime(TimeToFieldTexts(ms)), (ms + 5) / 10 * 10) << ms;
    }
}

// The pairs are characters 0-1, 3-4, 6-7 and 9-10. "1:2:3.4" ends at position 6, so the seconds
// get the lone "4" and the hundredths stay empty.
TEST(TimeFieldTest, TimeTextGoesToTheFieldsByPosition) {
    const std::pair<const char*, TimeFieldTexts> cases[] = {
        {"01:02:03.45", {"01", "02", "03", "45"}},
        {"00:00:59.100", {"00", "00", "59", "10"}},  // characters 9-10 only
        {"12:34", {"12", "34", "", ""}},
        {"", {"", "", "", ""}},
        {"1:2:3.4", {"1:", ":3", "4", ""}},  // fixed positions, no parsing
    };
    for (const auto& [text, texts] : cases) EXPECT_EQ(TimeTextToFieldTexts(text), texts) << text;
    // Joining neither pads nor cuts, so an empty text leaves its separators side by side.
    EXPECT_EQ(JoinFieldTexts({"1", "", "123", "05"}), "1::123.05");
}

// Control codes such as backspace count as Edit along with the digits; a plain "digits only" rule
// would block erasing and pasting.
TEST(TimeFieldTest, CharacterRules) {
    const std::pair<char32_t, TimeFieldChar> cases[] = {
        {'\t', TimeFieldChar::Navigate}, {'\r', TimeFieldChar::Navigate},
        {' ', TimeFieldChar::Navigate},  {'.', TimeFieldChar::Navigate},
        {'0', TimeFieldChar::Edit},      {'9', TimeFieldChar::Edit},
        {'\b', TimeFieldChar::Edit},     {0x16, TimeFieldChar::Edit},  // Ctrl+V
        {0, TimeFieldChar::Edit},        {127, TimeFieldChar::Edit},
        {'a', TimeFieldChar::Refuse},    {'-', TimeFieldChar::Refuse},
        {':', TimeFieldChar::Refuse},    {U'\u00e9', TimeFieldChar::Refuse},
    };
    // The cast shows the character's code in the message; C++20 deletes the output of a char32_t
    // to a char stream.
    for (const auto& [c, rule] : cases) EXPECT_EQ(ClassifyTimeFieldChar(c), rule) << int(c);
}

// A finished field moves the entry on unless validation finds it out of range. Without validation
// even 99 hours advance, with an empty message.
TEST(TimeFieldTest, CompletionChecksTheRangeOnlyWhenValidating) {
    struct Case {
        int field;
        const char* text;
        bool validate;
        bool advance;
        const char* message;
    };
    const Case cases[] = {
        {kHoursField, "12", true, true, ""},
        {kHoursField, "23", true, true, ""},
        {kHoursField, "24", true, false, "Hour not between 0 and 23"},
        {kHoursField, "99", false, true, ""},
        {kMinutesField, "59", true, true, ""},
        {kMinutesField, "60", true, false, "Minute or second not between 0 and 59"},
        {kSecondsField, "75", true, false, "Minute or second not between 0 and 59"},
        {kSecondsField, "75", false, true, ""},
        {kHundredthsField, "99", true, true, ""},
    };
    for (const Case& c : cases) {
        const TimeFieldCompletion done = CompleteTimeField(c.field, c.text, c.validate);
        EXPECT_EQ(done.advance, c.advance) << c.field << " " << c.text;
        EXPECT_EQ(done.message, c.message) << c.field << " " << c.text;
    }
    // Complete means exactly two characters, so a third one makes a field incomplete again.
    EXPECT_TRUE(IsTimeFieldComplete("12"));
    EXPECT_FALSE(IsTimeFieldComplete("1"));
    EXPECT_FALSE(IsTimeFieldComplete("123"));
}

TEST(TimeFieldTest, RangesAndTextLimitsPerField) {
    const int max[] = {23, 59, 59, 99};
    // The text limit is separate from the digit count: three fields accept a third character
    // although all four are two digits wide.
    const int limit[] = {3, 3, 3, 2};
    for (int field = 0; field < kTimeFieldCount; ++field) {
        const NumberFieldBounds bounds = TimeFieldBounds(field);
        EXPECT_EQ(bounds.max, max[field]);
        EXPECT_EQ(bounds.min, 0);
        EXPECT_EQ(bounds.digits, 2);
        EXPECT_EQ(TimeFieldTextLimit(field), limit[field]);
    }
}

TEST(TimeFieldTest, FocusLossClampsEmptyAndOutOfRangeText) {
    struct Case {
        int field;
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {kHoursField, "", "00"},     {kHoursField, "5", "05"},   {kHoursField, "99", "23"},
        {kHoursField, "123", "23"},  {kMinutesField, "60", "59"}, {kSecondsField, "7x", "07"},
        {kHundredthsField, "99", "99"}, {kHundredthsField, "100", "99"},
    };
    for (const Case& c : cases) {
        // Clamping also normalizes: the text is read as a number, held to the range and written
        // with two digits, so "" becomes "00" and "7x" becomes "07".
        EXPECT_EQ(TimeFieldBounds(c.field).ClampedText(c.text), c.shown) << c.field << " " << c.text;
    }
    // Maximum first, then minimum; a field not of two digits keeps its text.
    EXPECT_EQ((NumberFieldBounds{5, 10, 2}.ClampedText("7")), "10");
    // The 99 is above the maximum of 59 and still stays, since the digit count decides before the
    // range does.
    EXPECT_EQ((NumberFieldBounds{59, 0, 3}.ClampedText("99")), "99");
}

// The step comes before the clamp: "70" with -1 is 69 and then 59. Clamping first would give 58.
TEST(TimeFieldTest, SteppingStopsAtTheBounds) {
    struct Case {
        const char* text;
        int step;
        const char* shown;
    };
    const NumberFieldBounds minutes = TimeFieldBounds(kMinutesField);
    const Case cases[] = {
        {"05", +1, "06"}, {"05", -1, "04"}, {"58", +1, "59"}, {"59", +1, "59"},
        {"00", -1, "00"}, {"01", -1, "00"}, {"", +1, "01"},   {"70", -1, "59"},
        {"12", 0, "12"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(minutes.SteppedText(c.text, c.step), c.shown) << c.text << " " << c.step;
    }
    EXPECT_EQ((NumberFieldBounds{59, 0, 1}.SteppedText("5", +1)), "5");
}

// Fields are checked from the left, and nBadField counts from 1 with 0 for none. "24" before an
// empty minute therefore reports the hour, not the gap.
TEST(TimeFieldTest, ValidatedReadStopsAtTheFirstBadField) {
    struct Case {
        TimeFieldTexts texts;
        int badField;
        int fault;
        const char* message;
    };
    const Case cases[] = {
        {{"", "00", "00", "00"}, 1, kEmptyField, "Invalidate time"},
        {{"24", "", "00", "00"}, 1, kHourOutOfRange, "Hour not between 0 and 23"},
        {{"23", "60", "00", "00"}, 2, kMinuteOrSecondOutOfRange,
         "Minute or second not between 0 and 59"},
        {{"23", "59", "", "100"}, 3, kEmptyField, "Invalidate time"},
        {{"23", "59", "59", "100"}, 4, kHundredthOutOfRange, "Ten Millisecond not between 0 and 99"},
    };
    for (const Case& c : cases) {
        STimeFields fields;
        // A value left from before makes the clearing visible: byHour must end as 0 even where the
        // hour itself was valid.
        fields.byHour = 7;
        int fault = 0;
        EXPECT_FALSE(ReadTimeFields(c.texts, fields, fault)) << JoinFieldTexts(c.texts);
        EXPECT_EQ(fields.nBadField, c.badField) << JoinFieldTexts(c.texts);
        EXPECT_EQ(fields.byHour, 0) << "the record is cleared";
        EXPECT_EQ(fault, c.fault) << JoinFieldTexts(c.texts);
        EXPECT_STREQ(TimeFieldFaultMessage(fault), c.message);
    }

    STimeFields fields;
    int fault = -9;
    ASSERT_TRUE(ReadTimeFields({"1", "02", "59", "99"}, fields, fault));
    EXPECT_EQ(fields.byHour, 1);
    EXPECT_EQ(fields.byMinute, 2);
    EXPECT_EQ(fields.bySecond, 59);
    EXPECT_EQ(fields.byHundredth, 99);
    EXPECT_EQ(fields.nBadField, 0);
    // These texts carry no leading zeros, unlike those of TimeToFieldTexts: "02" comes back as
    // "2".
    EXPECT_EQ(TimeFieldsToTexts(fields), (TimeFieldTexts{"1", "2", "59", "99"}));
}
