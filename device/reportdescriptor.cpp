/*
 * Walks the descriptor item by item, keeping the current global values and adding up the bits of
 * each input and output item under its report id. The longest total in each direction then becomes
 * a length in bytes. An item cut off at the end stops the walk, and what was gathered so far still
 * counts.
 */
#include "device/reportdescriptor.h"

#include <algorithm>
#include <map>

namespace {

// Item types and tags of the short items that matter here.
constexpr int kMain = 0, kGlobal = 1;
constexpr int kInput = 0x8, kOutput = 0x9;
// These tags overlap the main ones (9 is both output and report count), so the type must be tested
// first.
constexpr int kReportSize = 0x7, kReportId = 0x8, kReportCount = 0x9, kPush = 0xA, kPop = 0xB;

struct Globals {
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint32_t reportId = 0;
};

}  // namespace

ReportLengths ParseReportDescriptor(const std::vector<std::uint8_t>& d) {
    Globals globals;
    std::vector<Globals> stack;
    std::map<std::uint32_t, std::uint64_t> inputBits, outputBits;  // by report id
    ReportLengths lengths;

    for (std::size_t i = 0; i < d.size();) {
        const std::uint8_t prefix = d[i];
        if (prefix == 0xFE) {  // long item: its data size follows
            if (i + 1 >= d.size()) break;
            // Skips the prefix, the size byte and the tag byte, then the data.
            i += 3 + d[i + 1];
            continue;
        }
        // Size code 3 means four data bytes, not three.
        static const int kSizes[] = {0, 1, 2, 4};
        const std::size_t size = std::size_t(kSizes[prefix & 3]);
        if (i + 1 + size > d.size()) break;
        std::uint32_t value = 0;
        // Data bytes come lowest first.
        for (std::size_t k = 0; k < size; ++k) value |= std::uint32_t(d[i + 1 + k]) << (8 * k);
        // Prefix 0x75 gives tag 7, type 1 and size code 1: a report size with one data byte.
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        i += 1 + size;

        if (type == kGlobal) {
            switch (tag) {
                case kReportSize: globals.reportSize = value; break;
                case kReportCount: globals.reportCount = value; break;
                case kReportId:
                    globals.reportId = value;
                    lengths.numberedReports = true;
                    break;
                case kPush: stack.push_back(globals); break;
                case kPop:
                    if (!stack.empty()) {
                        globals = stack.back();
                        stack.pop_back();
                    }
                    break;
                default: break;
            }
        } else if (type == kMain && (tag == kInput || tag == kOutput)) {
            auto& bits = tag == kInput ? inputBits : outputBits;
            // Fields with the same id share one report, so their bits add up.
            bits[globals.reportId] += std::uint64_t(globals.reportSize) * globals.reportCount;
        }
    }

    auto longest = [](const std::map<std::uint32_t, std::uint64_t>& bits) {
        std::uint64_t most = 0;
        for (const auto& [id, n] : bits) most = std::max(most, n);
        // 64 fields of 8 bits are 512 bits, so 64 bytes and 65 with the id; a partial byte rounds
        // up.
        return std::uint16_t(std::min<std::uint64_t>((most + 7) / 8 + 1, 0xFFFF));
    };
    if (!inputBits.empty()) lengths.input = longest(inputBits);
    if (!outputBits.empty()) lengths.output = longest(outputBits);
    return lengths;
}
