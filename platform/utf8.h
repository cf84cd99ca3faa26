#pragma once

#include <string>
#include <string_view>

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// values beyond U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// Text for display: the bytes themselves when they are UTF-8, else read as
// Latin-1 (names written by other programs in an 8-bit code page).
std::string DisplayText(std::string_view bytes);
