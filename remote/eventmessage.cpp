/*
 * Builds the JSON text of event messages. A stamper draws its publisher id once, when constructed,
 * then adds that id, a rising sequence number and two clock readings to each body before dumping
 * it to text. ValveEventBody makes one such body from a state report, apart from the stamping, so
 * its result carries none of those fields yet.
 */
#include "remote/eventmessage.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <utility>

#include "platform/utf8.h"

namespace {

// 16 hex digits from the kernel's random generator: two publishers, even
// started in the same microsecond on two machines, do not share an id.
std::string NewPublisherId() {
    std::array<std::uint8_t, 8> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
        // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop
        // asks for the rest until all eight are there; another error throws out of the
        // CEventStamper constructor.
        const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n > 0) {
            got += std::size_t(n);
        } else if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
    }
    std::string id;
    for (const std::uint8_t byte : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        id += hex;
    }
    return id;
}

}  // namespace

CEventStamper::CEventStamper() : m_publisherId(NewPublisherId()) {}

EventMessage CEventStamper::Stamp(std::string topic, nlohmann::json body, std::chrono::steady_clock::time_point mono,
                                  std::chrono::system_clock::time_point utc) {
    using std::chrono::duration;
    // The body must be an object or null (which becomes an object here); these four keys overwrite
    // any of the same name.
    body["pub"] = m_publisherId;
    body["seq"] = m_nextSeq++;
    body["t_mono"] = duration<double>(mono.time_since_epoch()).count();
    body["t_utc"] = IsoUtc(utc);
    // Text that is not UTF-8 (a drug name from an 8-bit file) is replaced,
    // never the reason for a message that cannot be sent.
    return {std::move(topic), body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

EventMessage CEventStamper::StampNow(std::string topic, nlohmann::json body) {
    return Stamp(std::move(topic), std::move(body), std::chrono::steady_clock::now(),
                 std::chrono::system_clock::now());
}

std::string IsoUtc(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(when.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(us / 1'000'000);
    long micro = static_cast<long>(us % 1'000'000);
    // Division truncates toward zero, so before 1970 the remainder can be negative: -1 microsecond
    // gives 0 s and -1, corrected to -1 s and 999999.
    if (micro < 0) {
        micro += 1'000'000;
        --seconds;
    }
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%06ld+00:00", micro);
    return std::string(date) + fraction;
}

nlohmann::json ValveEventBody(const ValveReport& report, const std::array<std::string, 8>& drugs) {
    char state[8];
    std::snprintf(state, sizeof state, "0x%02X", report.state);
    nlohmann::json open = nlohmann::json::array();
    nlohmann::json changed = nlohmann::json::array();
    for (int channel = 0; channel < 8; ++channel) {
        // Bit 0 is channel 1. With state 0x05 and previous 0x04, open is [1, 3] and changed holds
        // channel 1 alone.
        const bool isOpen = (report.state >> channel) & 1;
        const bool wasOpen = (report.previous >> channel) & 1;
        if (isOpen) open.push_back(channel + 1);
        if (isOpen != wasOpen) {
            changed.push_back({{"channel", channel + 1},
                               {"open", isOpen},
                               {"drug", DisplayText(drugs[std::size_t(channel)])}});
        }
    }
    return {{"run", report.runId},   {"tick", report.tick}, {"offset_us", report.offsetUs},
            {"state", state},        {"open", open},        {"changed", changed},
            {"why", StateReasonText(report.why)}};
}
