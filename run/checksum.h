#pragma once

#include <string>
#include <string_view>

// "sha256:<64 lower-case hex digits>" of the bytes, as run records name an
// experiment's file; "" should the digest fail.
std::string Sha256Checksum(std::string_view bytes);
