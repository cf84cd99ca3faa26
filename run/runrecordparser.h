#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/runend.h"
#include "run/runrecorder.h"

// The record's first line, as CRunRecorder writes it.
inline constexpr std::string_view kRunRecordHeaderLine =
    "record,tick,offset_us,state,ch1,ch2,ch3,ch4,ch5,ch6,ch7,ch8,detail";

// No record comes near this size; a larger file is something else.
inline constexpr std::size_t kMaxRunRecordBytes = 64 * 1024 * 1024;

// Whether text begins with a run record's first line (and its line break).
bool StartsLikeRunRecord(std::string_view text);

// A run record as read back: its header and its state and end lines.
struct RunRecord {
    struct State {
        int line = 0;  // 1-based line of the file
        int tick = 0;
        std::int64_t offsetUs = 0;
        std::uint8_t state = 0;
        StateReason why = StateReason::Event;
        bool valvesUnknownBefore = false;  // the controller's valves were not known before it
    };
    // The controller fell silent (answering false) or answered again.
    struct Answering {
        int line = 0;
        int tick = 0;
        std::int64_t offsetUs = 0;
        bool answering = true;
    };
    struct End {
        int line = 0;
        int tick = 0;
        std::int64_t offsetUs = 0;
        RunEnd how = RunEnd::Stopped;
    };

    std::string runId;
    std::string experiment;  // the experiment's file; "" when it was never saved
    std::string checksum;    // "sha256:..." of that file; "" when it was in none
    bool unsavedChanges = true;
    std::string wallStart;
    std::string monotonicStart;
    // The transit lines, absent from records of runs without them: 0.
    std::array<std::int64_t, 8> transitDelayUs{};
    bool compensated = false;
    std::int64_t preRollUs = 0;
    std::vector<State> states;  // in the record's order, those after the end line too
    std::vector<Answering> answering;
    std::optional<End> end;     // none: the record was cut off before it (a crash)
};

// A record read, or why the text is none: "line N: why".
struct RunRecordReading {
    std::optional<RunRecord> record;
    std::string error;
};

// Reads a run record strictly: the first line, then header lines before the
// run's lines, each line of 13 CSV fields ending in a line break, every
// number whole and in range, each state's channels agreeing with its byte,
// at most one end line. The first fault refuses the whole text.
RunRecordReading ParseRunRecord(std::string_view text);
