/*
 * Converts between millisecond counts and fixed-width time text. Both formatters go through
 * SplitTime, so they share its hour wrap, while ParseTime goes the other way, cutting the text at
 * fixed columns and reading each slice on its own. Nothing here keeps state or reports an error:
 * malformed text simply yields a number.
 */
#include "model/timetext.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

namespace {

// atoi on a fixed slice of the text: leading blanks, an optional sign, then
// digits up to the first other character.
int AtoiSlice(std::string_view text, std::size_t pos, std::size_t len) {
    // substr throws for a position past the end, so a text too short for this field gives 0 first.
    if (pos >= text.size()) return 0;
    const std::string_view s = text.substr(pos, len);
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int value = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        value = value * 10 + (s[i] - '0');
    }
    return negative ? -value : value;
}

}  // namespace

int RoundToHundredths(int ms) { return int(double(float(ms) / 10.0f) + 0.5); }

TimeParts SplitTime(int ms) {
    TimeParts t;
    t.hours = std::uint8_t(ms / 3'600'000);
    int rest = ms % 3'600'000;
    t.minutes = rest / 60'000;
    rest %= 60'000;
    t.seconds = rest / 1'000;
    t.hundredths = RoundToHundredths(rest % 1'000);
    return t;
}

std::string FormatTime(int ms) {
    const TimeParts t = SplitTime(ms);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2d:%.2d:%.2d.%.2d", t.hours, t.minutes, t.seconds,
                  t.hundredths);
    return buf;
}

std::string FormatTimeHMS(int ms) {
    const TimeParts t = SplitTime(ms);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.2d:%.2d:%.2d", t.hours, t.minutes, t.seconds);
    return buf;
}

// Division truncates towards zero, so the negative branch adds 999 first: -500 gives -(1499 /
// 1000) = -1.
int FloorSeconds(int ms) { return ms >= 0 ? ms / 1'000 : -((-ms + 999) / 1'000); }

std::string FormatSignedTimeHMS(int ms) {
    if (ms >= 0) return FormatTimeHMS(ms);
    return "-" + FormatTimeHMS(-FloorSeconds(ms) * 1'000);
}

int ParseTime(std::string_view text) {
    const int hours = std::uint8_t(AtoiSlice(text, 0, 2));
    const int minutes = std::uint8_t(AtoiSlice(text, 3, 2));
    const int seconds = std::uint8_t(AtoiSlice(text, 6, 2));
    // Three characters, because FormatTime can write ".100": "00:00:59.100" reads back as 59 000 +
    // 1 000 = 60 000 ms.
    const int hundredths = AtoiSlice(text, 9, 3);
    return hours * 3'600'000 + minutes * 60'000 + seconds * 1'000 + hundredths * 10;
}
