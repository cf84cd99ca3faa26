#pragma once

#include <cstdint>
#include <vector>

// The download image: 96 event slots of 5 bytes (hundredths, seconds,
// minutes, hours, valve state), the event count at byte 480 and a check byte
// at 481, the sum of bytes 0 to 480 modulo 256.
constexpr int kImageSlots = 96;
constexpr int kImageCountByte = kImageSlots * 5;  // 480
constexpr int kImageCheckByte = kImageCountByte + 1;
constexpr int kImageSize = kImageCheckByte + 1;  // 482

// The check byte of an image of at least 481 bytes.
std::uint8_t ImageCheckSum(const std::vector<std::uint8_t>& image);

// Whether the image can be sent as it is: whole (482 bytes or more) and
// counting at most 96 events. Anything else is compiled afresh, never padded.
bool ImageUsable(const std::vector<std::uint8_t>& image);

// Whether the image holds the table (482 bytes or more) and its check byte agrees.
bool ImageCheckOk(const std::vector<std::uint8_t>& image);
