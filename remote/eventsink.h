#pragma once

#include <nlohmann/json.hpp>
#include <string>

// Where the rig's events go: the PUB socket in the programs, a list in tests.
// Publish may be called on any thread and never waits for a subscriber.
class CEventSink {
public:
    virtual ~CEventSink() = default;
    // One message: its topic ("valve", "run", "mode", "connection", "mark",
    // "download", "hb") and its body, to which the sink adds pub, seq, t_mono and t_utc.
    virtual void Publish(const std::string& topic, nlohmann::json body) = 0;
};
