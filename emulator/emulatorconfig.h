#pragma once

#include "device/hiddevice.h"

// What an emulated controller says it is, and how it starts.
struct EmulatorConfig {
    std::uint16_t vendorId = kVantorVendorId;
    std::uint16_t productId = kVantorProductId;
    int inputLength = 65;   // input report bytes, report id included
    int outputLength = 65;  // output report bytes, report id included
    int inputIntervalMs = 10;
    int selectorCode = 5;   // 1 Host Manual, 2 TTL, 3 Off-line, 4 On-line, 5 Manual
};
