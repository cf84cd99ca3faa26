#pragma once

#include <string>
#include <string_view>

// The one text form of time values: HH:MM:SS.cc, two digits each (at least).
// Time values are milliseconds; shown and entered at 10 ms resolution.

// A millisecond count in hundredths: divided by 10 in single precision and
// rounded half up (so 995 gives 100 rather than carrying).
int RoundToHundredths(int ms);

// A time split into its fields: hours (kept in a byte, so they wrap at 256),
// minutes, seconds, and the rest of the second in hundredths, rounded half
// up without carrying into the seconds.
struct TimeParts {
    int hours;
    int minutes;
    int seconds;
    int hundredths;
};
TimeParts SplitTime(int ms);

// "HH:MM:SS.cc". The remainder of the second is rounded half up to hundredths
// without carrying into the seconds, so 59 996 ms prints as 00:00:59.100.
// Hours are kept in a byte and wrap at 256.
std::string FormatTime(int ms);

// "HH:MM:SS": the remainder of the second is dropped, not rounded.
std::string FormatTimeHMS(int ms);

// Whole seconds of a time that may be negative, rounded down (-0.5 s is in
// second -1).
int FloorSeconds(int ms);

// FormatTimeHMS for a time that may be negative: "-00:00:12" for -12 s. The
// time is taken in whole seconds, rounded down.
std::string FormatSignedTimeHMS(int ms);

// The reverse of FormatTime, reading fixed positions: hours from characters
// 0-1, minutes 3-4, seconds 6-7, hundredths 9-11. Each is read as atoi reads
// it (missing or non-numeric characters give 0); hours, minutes and seconds
// are taken modulo 256. Separators are not looked at.
int ParseTime(std::string_view text);
