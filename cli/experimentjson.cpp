/*
 * Writes an experiment as one JSON text in a single pass over its intervals, events and download
 * image. The text is put together by hand, so the key names and their order are fixed here, and
 * small helpers handle what plain streaming would get wrong: escapes, raw bytes and floats. The
 * reader in cli/experimentsetup.cpp accepts these same keys, so a key added here must be added
 * there too or a dump is refused on the way back.
 */
#include "experimentjson.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "model/downloadimage.h"
#include "model/experimentdocument.h"
#include "platform/utf8.h"

namespace {

std::string Quoted(std::string_view utf8) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", c);
                    out += esc;
                } else {
                    out += char(c);
                }
        }
    }
    return out + '"';
}

std::string Hex(const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// %.9g reads back as the same float; a value that is no number (only a
// damaged file holds one) has no JSON form and prints as null.
std::string Float(float f) {
    if (!std::isfinite(f)) return "null";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", double(f));
    return buf;
}

}  // namespace

std::string ExperimentToJson(const CExperimentDocument& doc) {
    std::ostringstream js;
    js << "{\"time_stamp\": " << doc.TimeStamp() << ", \"experiment_time_ms\": " << doc.ExperimentTime()
       << ",\n \"intervals\": [";
    const char* sep = "\n  ";
    for (const auto& unit : doc.Intervals()) {
        // The name goes out twice: as display text for people, and as hex of the stored bytes,
        // which the reader prefers because they need not be valid UTF-8.
        const std::string_view drug = unit->Drug();
        js << sep << "{\"channel\": " << unit->m_nChannel + 1 << ", \"start_ms\": " << unit->m_nStart
           << ", \"stop_ms\": " << unit->m_nStop << ", \"duration_ms\": " << unit->m_nDuration
           << ", \"start_tick\": " << unit->m_nStartTick << ", \"stop_tick\": " << unit->m_nStopTick
           << ", \"f_start\": " << Float(unit->m_fStart) << ", \"f_stop\": " << Float(unit->m_fStop)
           << ", \"drug\": " << Quoted(DisplayText(drug)) << ", \"drug_hex\": \""
           << Hex(reinterpret_cast<const std::uint8_t*>(drug.data()), drug.size()) << "\"}";
        sep = ",\n  ";
    }
    js << "],\n \"events\": [";
    sep = "\n  ";
    for (const auto& event : doc.Events()) {
        // Without the casts to int the stream would print byte values as characters.
        js << sep << "{\"time_ms\": " << event->m_nTime << ", \"state\": " << int(event->m_byState)
           << ", \"time_bytes\": [";
        const char* comma = "";
        for (std::uint8_t b : event->m_bytes) {
            js << comma << int(b);
            comma = ", ";
        }
        js << "]}";
        sep = ",\n  ";
    }

    const auto& image = doc.DownloadImage();
    js << "],\n \"download_image\": {\"length\": " << image.size();
    // The count and check bytes are indexed only in an image that is long enough; a shorter one
    // gives nulls but still its length and bytes.
    if (image.size() >= std::size_t(kImageSize)) {
        js << ", \"event_count\": " << int(image[kImageCountByte])
           << ", \"check_byte\": " << int(image[kImageCheckByte])
           << ", \"check_ok\": " << (ImageCheckOk(image) ? "true" : "false");
    } else {
        js << ", \"event_count\": null, \"check_byte\": null, \"check_ok\": false";
    }
    js << ", \"hex\": \"" << Hex(image.data(), image.size()) << "\"}}\n";
    return js.str();
}
