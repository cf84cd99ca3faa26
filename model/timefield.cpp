/*
 * Converts between times, time texts and the texts of four number fields, and judges single fields
 * while they are being typed. ReadFieldNumber does all the number reading here and never fails, so
 * range and emptiness are checked by its callers. There are two ways back from texts to numbers:
 * FieldTextsToTime takes whatever stands there, while ReadTimeFields passes each field through
 * ValidateTimeField and stops at the first fault.
 */
#include "model/timefield.h"

#include <cctype>
#include <climits>
#include <cstdio>

#include "model/timetext.h"

namespace {

// Pads to at least two digits but cuts nothing: 7 gives "07" and 100 gives "100".
std::string TwoDigits(int value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.2d", value);
    return buf;
}

// Positions of the four numbers in "HH:MM:SS.cc".
constexpr std::size_t kTextPositions[kTimeFieldCount] = {0, 3, 6, 9};

}  // namespace

int NumberFieldBounds::Clamp(int value) const {
    if (value > max) value = max;
    if (value < min) value = min;
    return value;
}

// In a minutes field "75" becomes "59" and "7" becomes "07".
std::string NumberFieldBounds::ClampedText(std::string_view text) const {
    if (digits != 2) return std::string(text);
    return TwoDigits(Clamp(ReadFieldNumber(text)));
}

std::string NumberFieldBounds::SteppedText(std::string_view text, int step) const {
    if (digits != 2) return std::string(text);
    return TwoDigits(Clamp(ReadFieldNumber(text) + step));
}

NumberFieldBounds TimeFieldBounds(int field) {
    switch (field) {
        case kHoursField:
            // The braces fill max, min and digits in that order, so the upper bound comes first.
            return {23, 0, kTimeFieldDigits};
        case kMinutesField:
        case kSecondsField:
            return {59, 0, kTimeFieldDigits};
        default:
            return {99, 0, kTimeFieldDigits};
    }
}

int TimeFieldTextLimit(int field) { return field == kHundredthsField ? 2 : 3; }

const char* TimeFieldRangeMessage(int field) {
    switch (field) {
        case kHoursField:
            return "Hour not between 0 and 23";
        case kMinutesField:
        case kSecondsField:
            return "Minute or second not between 0 and 59";
        default:
            return "Ten Millisecond not between 0 and 99";
    }
}

TimeFieldChar ClassifyTimeFieldChar(char32_t c) {
    // Tab and carriage return are also below 32, so this test must precede the next one or they
    // would count as Edit.
    if (c == '\t' || c == '\r' || c == ' ' || c == '.') return TimeFieldChar::Navigate;
    if ((c >= '0' && c <= '9') || c < 32 || c == 127) return TimeFieldChar::Edit;
    return TimeFieldChar::Refuse;
}

bool IsTimeFieldComplete(std::string_view text) { return text.size() == kTimeFieldDigits; }

// A default result means advance without a message. With validation on, "24" in the hours field
// stays put with the hour message, while "23" moves on.
TimeFieldCompletion CompleteTimeField(int field, std::string_view text, bool validate) {
    if (!validate) return {};
    const NumberFieldBounds bounds = TimeFieldBounds(field);
    const int value = ReadFieldNumber(text);
    if (value >= bounds.min && value <= bounds.max) return {};
    return {false, TimeFieldRangeMessage(field)};
}

int ReadFieldNumber(std::string_view text) {
    // The casts to unsigned char matter because isspace and isdigit are undefined for negative
    // char values.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // Digits past int's range are still consumed but no longer added, so value stays far
        // within long long however long the text is.
        if (value <= INT_MAX) value = value * 10 + (text[i] - '0');
    }
    if (value > INT_MAX) value = INT_MAX;  // a pasted run of digits saturates
    return int(negative ? -value : value);
}

TimeFieldTexts TimeToFieldTexts(int ms) {
    const TimeParts t = SplitTime(ms);
    return {TwoDigits(t.hours), TwoDigits(t.minutes), TwoDigits(t.seconds),
            TwoDigits(t.hundredths)};
}

// The byte casts wrap modulo 256, so "300" hours count as 44, while hundredths are not wrapped and
// "150" adds 1500 ms. The texts "1", "2", "3", "4" give 3723040 ms.
int FieldTextsToTime(const TimeFieldTexts& texts) {
    const int hours = std::uint8_t(ReadFieldNumber(texts[kHoursField]));
    const int minutes = std::uint8_t(ReadFieldNumber(texts[kMinutesField]));
    const int seconds = std::uint8_t(ReadFieldNumber(texts[kSecondsField]));
    const int hundredths = ReadFieldNumber(texts[kHundredthsField]);
    return hours * 3'600'000 + minutes * 60'000 + seconds * 1'000 + hundredths * 10;
}

std::string JoinFieldTexts(const TimeFieldTexts& texts) {
    return texts[0] + ":" + texts[1] + ":" + texts[2] + "." + texts[3];
}

TimeFieldTexts TimeTextToFieldTexts(std::string_view text) {
    TimeFieldTexts texts;
    for (int i = 0; i < kTimeFieldCount; ++i) {
        // substr throws when its start lies beyond the text, hence the test. Fields past the end
        // stay empty: "12:34" gives "12", "34" and two empty texts.
        if (kTextPositions[i] < text.size()) texts[i] = text.substr(kTextPositions[i], 2);
    }
    return texts;
}

bool ValidateTimeField(int field, std::string_view text, int& value) {
    // Emptiness has to be tested first, since ReadFieldNumber would give 0, which is within every
    // field's range.
    if (text.empty()) {
        value = kEmptyField;
        return false;
    }
    // An out-of-range number is replaced by its fault code below. The codes are negative and every
    // minimum is 0, so a code cannot be taken for a valid number.
    value = ReadFieldNumber(text);
    const NumberFieldBounds bounds = TimeFieldBounds(field);
    if (value >= bounds.min && value <= bounds.max) return true;
    switch (field) {
        case kHoursField:
            value = kHourOutOfRange;
            break;
        case kMinutesField:
        case kSecondsField:
            value = kMinuteOrSecondOutOfRange;
            break;
        default:
            value = kHundredthOutOfRange;
            break;
    }
    return false;
}

const char* TimeFieldFaultMessage(int fault) {
    switch (fault) {
        case kEmptyField:
            return "Invalidate time";
        case kHourOutOfRange:
            return "Hour not between 0 and 23";
        case kMinuteOrSecondOutOfRange:
            return "Minute or second not between 0 and 59";
        default:
            return "Ten Millisecond not between 0 and 99";
    }
}

bool ReadTimeFields(const TimeFieldTexts& texts, STimeFields& fields, int& fault) {
    // Clearing first means a failed read leaves all four numbers at 0. With "12", "60", "5", "0"
    // the result is nBadField 2 and fault kMinuteOrSecondOutOfRange.
    fields = {};
    int values[kTimeFieldCount] = {};
    for (int i = 0; i < kTimeFieldCount; ++i) {
        if (!ValidateTimeField(i, texts[i], values[i])) {
            fields.nBadField = i + 1;
            fault = values[i];
            return false;
        }
    }
    // Reached only when all four passed, so each number is between 0 and 99 and fits a byte.
    fields.byHour = std::uint8_t(values[kHoursField]);
    fields.byMinute = std::uint8_t(values[kMinutesField]);
    fields.bySecond = std::uint8_t(values[kSecondsField]);
    fields.byHundredth = std::uint8_t(values[kHundredthsField]);
    fault = 0;
    return true;
}

TimeFieldTexts TimeFieldsToTexts(const STimeFields& fields) {
    return {std::to_string(fields.byHour), std::to_string(fields.byMinute),
            std::to_string(fields.bySecond), std::to_string(fields.byHundredth)};
}
