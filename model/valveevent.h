#pragma once

#include <cstdint>
#include <vector>

class CArchiveReader;
class CArchiveWriter;

// One compiled event: the moment the set of open valves changes, and the
// valve-state byte from then on.
class CValveEvent {
public:
    static constexpr const char* kClassName = "CDevData";
    static constexpr int kSchema = 1;

    // Appends the controller's encoding of nTime (ms) to m_bytes: hundredths
    // (rounded half up, 995-999 ms give 100), seconds, minutes, hours, each
    // as its low 8 bits.
    void SetTime(int nTime);

    // The fields as stored in the experiment file: time, state, byte array.
    void Serialize(CArchiveWriter& ar) const;
    void Serialize(CArchiveReader& ar);

    int m_nTime = 0;  // ms from the start of the experiment
    std::vector<std::uint8_t> m_bytes;  // encoded time, normally 4 bytes
    std::uint8_t m_byState = 0;         // bit c set: channel c open
};

// What a run sends, from the compiled table: for event k its valve-state
// byte and its time in ticks.
struct EventTable {
    std::vector<std::uint8_t> states;
    std::vector<int> ticks;
};

// Events compare by time.
int CompareEvents(const CValveEvent& a, const CValveEvent& b);
