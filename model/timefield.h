#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The value rules of the time entry control, without its widgets: four number
// fields (hours, minutes, seconds, hundredths) shown with two digits each.

constexpr int kTimeFieldCount = 4;
constexpr int kTimeFieldDigits = 2;

enum TimeFieldIndex { kHoursField = 0, kMinutesField = 1, kSecondsField = 2, kHundredthsField = 3 };

// The texts of the four fields, hours first.
using TimeFieldTexts = std::array<std::string, kTimeFieldCount>;

// A number field's bounds and how many digits it shows. Only two digits
// switch on the zero-padded rewrite of the text.
struct NumberFieldBounds {
    int max = 0;
    int min = 0;
    int digits = 0;

    // Maximum first, then minimum: an inverted range ends at the minimum.
    int Clamp(int value) const;
    // The text a field shows after losing the focus: its number clamped and
    // zero-padded, so an empty field shows the minimum.
    std::string ClampedText(std::string_view text) const;
    // The text after one stepping tick: the number moved by step and clamped,
    // so it stops at the bounds instead of wrapping.
    std::string SteppedText(std::string_view text, int step) const;
};

// The bounds of a time field: hours 0-23, minutes and seconds 0-59,
// hundredths 0-99, all with two digits.
NumberFieldBounds TimeFieldBounds(int field);

// How many characters a field accepts: the first three take a third one
// although completion and display use two.
int TimeFieldTextLimit(int field);

// The message for a completed field whose number is out of its range.
const char* TimeFieldRangeMessage(int field);

// What a character typed into a field does.
enum class TimeFieldChar {
    Navigate,  // Tab, Enter, space and ".": not inserted; the control moves on
    Edit,      // digits and control characters: edited in, then completion is checked
    Refuse,    // anything else: a beep and the text stays
};
TimeFieldChar ClassifyTimeFieldChar(char32_t c);

// The character a field hands its control when its text became complete.
constexpr char kCompletionChar = '-';

// A field is complete when it holds exactly as many characters as it shows digits.
bool IsTimeFieldComplete(std::string_view text);

// Completing a field moves on to the next one, unless validation is on and
// the number is out of the field's range: then the message is shown and the
// focus stays.
struct TimeFieldCompletion {
    bool advance = true;
    std::string message;  // empty when advancing
};
TimeFieldCompletion CompleteTimeField(int field, std::string_view text, bool validate);

// A text read the way atoi reads it: leading blanks, a sign, leading digits;
// anything else gives 0.
int ReadFieldNumber(std::string_view text);

// A time shown in the fields: the split of the shared time text form, each
// number zero-padded to two digits (hundredths rounded half up, no carry).
TimeFieldTexts TimeToFieldTexts(int ms);
// The fields read back without any check: hours, minutes and seconds taken
// as bytes, hundredths as a whole number.
int FieldTextsToTime(const TimeFieldTexts& texts);
// The field texts exactly as they stand, joined as HH:MM:SS.cc.
std::string JoinFieldTexts(const TimeFieldTexts& texts);
// Characters 0-1, 3-4, 6-7 and 9-10 of a time text, by position, no parsing.
TimeFieldTexts TimeTextToFieldTexts(std::string_view text);

// The four fields as numbers, and the first field found invalid.
struct STimeFields {
    std::uint8_t byHour = 0;
    std::uint8_t byMinute = 0;
    std::uint8_t bySecond = 0;
    std::uint8_t byHundredth = 0;
    std::int32_t nBadField = 0;  // 0: all valid; else the 1-based number of the first bad field
};

// Codes of a field that fails its check.
enum TimeFieldFault {
    kEmptyField = -1,
    kHourOutOfRange = -2,
    kMinuteOrSecondOutOfRange = -3,
    kHundredthOutOfRange = -4,
};

// A field's number, or the fault code when it is empty or out of its range.
// True when valid.
bool ValidateTimeField(int field, std::string_view text, int& value);

// The message for a fault code of ValidateTimeField.
const char* TimeFieldFaultMessage(int fault);

// The validated read of all four fields, stopping at the first bad one: true
// with the values when all are valid; false with nBadField set and the fault
// code of that field.
bool ReadTimeFields(const TimeFieldTexts& texts, STimeFields& fields, int& fault);

// The texts that show the given numbers, printed plainly (not zero-padded).
TimeFieldTexts TimeFieldsToTexts(const STimeFields& fields);
