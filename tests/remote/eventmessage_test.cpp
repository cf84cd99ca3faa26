/*
 * Checks the JSON text of event messages without any socket. CEventStamper adds seq, pub and the
 * two times to a body, and ValveEventBody makes such a body from a valve report. Stamp takes the
 * times as arguments, which lets the test compare them exactly, while StampNow is used where the
 * times do not matter.
 */
#include "remote/eventmessage.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

TEST(EventMessageTest, EachMessageIsNumberedAndStampedWithBothClocks) {
    CEventStamper stamper;
    // The steady time goes out as seconds with a fraction: 12345 s and 678901 µs become
    // 12345.678901.
    const steady_clock::time_point mono{seconds(12'345) + microseconds(678'901)};
    // The system time goes out as UTC text: 1797388336 s after 1970 is 2026-12-16 02:32:16, and
    // the 123456 µs become its six decimals.
    const system_clock::time_point utc{seconds(1'797'388'336) + microseconds(123'456)};
    for (std::uint64_t seq = 1; seq <= 3; ++seq) {
        const EventMessage message = stamper.Stamp("mark", {{"text", "washout"}}, mono, utc);
        EXPECT_EQ(message.topic, "mark");
        const nlohmann::json body = nlohmann::json::parse(message.json);
        EXPECT_EQ(body["seq"], seq);
        EXPECT_DOUBLE_EQ(body["t_mono"].get<double>(), 12'345.678901);
        EXPECT_EQ(body["t_utc"], "2026-12-16T02:32:16.123456+00:00");
        EXPECT_EQ(body["text"], "washout");
    }
    // The decimals are written even when they are all zero, so the text keeps its length.
    EXPECT_EQ(IsoUtc(system_clock::time_point{}), "1970-01-01T00:00:00.000000+00:00");
}

// pub tells a publisher that started again (seq from 1 under a new pub) from
// messages lost (a gap in seq under the same pub).
TEST(EventMessageTest, EveryMessageOfAPublisherCarriesItsOwnId) {
    // Each call stamps a message, so it also uses up one seq of the stamper.
    const auto pubOf = [](CEventStamper& stamper) {
        return nlohmann::json::parse(stamper.StampNow("hb", nlohmann::json::object()).json)["pub"];
    };
    CEventStamper first;
    const nlohmann::json pub = pubOf(first);
    ASSERT_TRUE(pub.is_string());
    EXPECT_EQ(pub.get<std::string>().find_first_not_of("0123456789abcdef"), std::string::npos) << pub;
    EXPECT_EQ(pub.get<std::string>().size(), 16u);
    EXPECT_EQ(pubOf(first), pub);

    // A second stamper stands in for a restarted program: its seq begins at 1 again, and only pub
    // shows that nothing was lost.
    CEventStamper restarted;
    const nlohmann::json again = nlohmann::json::parse(restarted.StampNow("hb", nlohmann::json::object()).json);
    EXPECT_EQ(again["seq"], 1);
    EXPECT_NE(again["pub"], pub);
}

TEST(EventMessageTest, AValveReportNamesTheOpenChannelsAndWhatChanged) {
    std::array<std::string, 8> drugs = {"Ringer", "", "ACh 10 \xb5M", "Atropine"};
    ValveReport report;
    report.runId = "20261216-023216-demo";
    report.tick = 1'250;
    report.offsetUs = 25'000'412;
    // Bit 0 is channel 1. 0x09 and 0x05 differ in 0x0C, bits 2 and 3, so channels 3 and 4 are
    // reported as changed, while channel 1, open in both, appears only under "open".
    report.previous = 0x09;  // 1 and 4 open
    report.state = 0x05;     // 1 and 3 open: 3 opens, 4 closes
    report.why = StateReason::Event;
    CEventStamper stamper;
    const nlohmann::json body = nlohmann::json::parse(stamper.StampNow("valve", ValveEventBody(report, drugs)).json);
    EXPECT_EQ(body["run"], "20261216-023216-demo");
    EXPECT_EQ(body["tick"], 1'250);
    EXPECT_EQ(body["offset_us"], 25'000'412);
    EXPECT_EQ(body["state"], "0x05");
    EXPECT_EQ(body["open"], nlohmann::json({1, 3}));
    // A name from an 8-bit file is sent as the text it shows.
    EXPECT_EQ(body["changed"], nlohmann::json::parse(R"([{"channel": 3, "open": true, "drug": "ACh 10 µM"},
                                                          {"channel": 4, "open": false, "drug": "Atropine"}])"));
    EXPECT_EQ(body["why"], "event");

    // With equal states both lists are still there, but empty.
    report.previous = 0x00;
    report.state = 0x00;
    report.why = StateReason::AfterStop;
    const nlohmann::json none = ValveEventBody(report, drugs);
    EXPECT_EQ(none["state"], "0x00");
    EXPECT_TRUE(none["open"].empty());
    EXPECT_TRUE(none["changed"].empty());
    EXPECT_EQ(none["why"], "after stop");
}

}  // namespace
