#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "run/runrecorder.h"

// One message of the event stream: its topic (the first frame) and one JSON
// object (the second).
struct EventMessage {
    std::string topic;
    std::string json;
};

// Numbers the messages of one publisher 1, 2, 3 ... and stamps each with
// "pub" (the publisher's id: 16 random hex digits made with the stamper, so a
// subscriber tells a restarted publisher, seq from 1 again under a new pub,
// from lost messages, a gap in seq under the same pub), "seq", "t_mono"
// (seconds on CLOCK_MONOTONIC, the clock of the run record's
// monotonic_start) and "t_utc" (ISO 8601 with its time zone). Not locked: the
// publisher stamps under its own send lock, so that seq follows the order in
// which messages go out.
class CEventStamper {
public:
    CEventStamper();
    EventMessage Stamp(std::string topic, nlohmann::json body, std::chrono::steady_clock::time_point mono,
                       std::chrono::system_clock::time_point utc);
    EventMessage StampNow(std::string topic, nlohmann::json body);

private:
    std::string m_publisherId;
    std::uint64_t m_nextSeq = 1;
};

// "2026-12-16T02:32:16.123456+00:00": UTC, to the microsecond.
std::string IsoUtc(std::chrono::system_clock::time_point when);

// The body of a "valve" message: one valve-state report sent to the
// controller, with the run record's tick and offset_us, the channels open,
// and each channel that changed since the state before, with its drug.
struct ValveReport {
    std::string runId;
    int tick = 0;
    std::int64_t offsetUs = 0;
    std::uint8_t state = 0;
    std::uint8_t previous = 0;  // the state before this report
    StateReason why = StateReason::Event;
};
nlohmann::json ValveEventBody(const ValveReport& report, const std::array<std::string, 8>& drugs);
