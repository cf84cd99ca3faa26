/*
 * Checks how the time a solution needs to travel through the tubing becomes an earlier valve
 * program. A rig is made from tubing volumes and flow or from delays given directly, and is
 * refused with a reason when the numbers cannot be one. CompileCompensated then takes the run's
 * content and the rig, moves each channel by its delay behind a common pre-roll and yields events,
 * ticks and the download image. The tests follow that path, from single delays up to a full
 * program of 96 events.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fakeserializer.h"
#include "model/downloadimage.h"
#include "model/experimentdocument.h"
#include "model/runcontent.h"
#include "model/timetext.h"
#include "model/transitrig.h"
#include "model/valveprogram.h"
#include "scripteduiservices.h"

namespace {

// Sets the delays directly, by channel from 0 and in milliseconds, past the checks and the
// rounding of RigFromDelays.
TransitRig RigWithDelays(std::array<int, 8> delayMs) {
    TransitRig rig;
    rig.delayMs = delayMs;
    return rig;
}

// Sorts the intervals, so a test may list them by channel or in whatever order reads best.
RunContent Content(int experimentTime, std::vector<RunContent::Interval> intervals) {
    RunContent content{experimentTime, std::move(intervals)};
    std::sort(content.intervals.begin(), content.intervals.end());
    return content;
}

// The state is kept as an int so that a failed comparison prints a number; a byte type would be
// printed as a character.
struct Event {
    int time;
    int state;
    friend bool operator==(const Event&, const Event&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Event& e) {
        return os << e.time << " ms state " << e.state;
    }
};

std::vector<Event> Events(const ValveProgram& program) {
    std::vector<Event> out;
    for (const CValveEvent& e : program.events) out.push_back({e.m_nTime, e.m_byState});
    return out;
}

}  // namespace

// Volume over flow gives the delay: µl × 60 / (ml/min) is milliseconds, so 500 µl at 2 ml/min take
// 15'000. The result goes to the nearest 10 ms, and exactly 600 s is still accepted.
TEST(TransitRigTest, DelaysAndExchangeTimeFromTheTubing) {
    struct Case {
        double flow, shared, line;
        int delayMs;
    };
    const Case cases[] = {
        {2, 150, 350, 15'000},   // 500 µl at 2 ml/min
        {2, 0, 0, 0},
        {1.5, 100, 0, 4'000},
        {3, 0, 1, 20},           // 0.02 s
        {7, 0, 1, 10},           // 8.57 ms: the nearest hundredth
        {0.1, 500, 500, 600'000},  // the longest a channel may have
    };
    for (const Case& c : cases) {
        const Checked<int> delay = TransitDelayMs(c.flow, c.shared, c.line);
        // Must stop the test here, as the next line reads the value.
        ASSERT_TRUE(delay.value) << delay.error;
        EXPECT_EQ(*delay.value, c.delayMs) << c.flow << " ml/min, " << c.shared << " + " << c.line << " µl";
    }

    TransitRig rig;
    rig.flowMlPerMin = 2;
    rig.chamberUl = 1000;
    // The same formula on the chamber's volume: 1000 × 60 / 2 = 30'000. Without a volume or a flow
    // there is no result, rather than a zero.
    EXPECT_EQ(ExchangeTauMs(rig), 30'000) << "a 1 ml chamber at 2 ml/min";
    rig.chamberUl.reset();
    EXPECT_FALSE(ExchangeTauMs(rig));
    rig.chamberUl = 1000;
    rig.flowMlPerMin = 0;
    EXPECT_FALSE(ExchangeTauMs(rig)) << "no flow rate, no exchange time";
}

TEST(TransitRigTest, RefusesWhatCannotBeARig) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double flow, shared, line;
        const char* error;
    };
    const Case cases[] = {
        {0, 100, 100, "the flow rate must be above 0 ml/min, not 0"},
        {-2, 100, 100, "the flow rate must be above 0 ml/min, not -2"},
        {nan, 100, 100, "the flow rate must be above 0 ml/min"},
        {2, -1, 100, "the shared volume must be 0 µl or more, not -1"},
        {2, 100, nan, "the line's volume must be 0 µl or more"},
        {0.1, 500, 501, "the delay would be 600.6 s, more than the 600 s a channel may have"},
    };
    for (const Case& c : cases) {
        const Checked<int> delay = TransitDelayMs(c.flow, c.shared, c.line);
        EXPECT_FALSE(delay.value);
        // Only part of the text is compared, because the cases with NaN leave out how such a
        // number is printed.
        EXPECT_NE(delay.error.find(c.error), std::string::npos) << delay.error;
    }

    TransitTubing tubing;
    tubing.sharedUl = 100;
    // Index 2 is reported as channel 3. The delay is worked out per channel, so a volume that is
    // too large names its channel.
    tubing.lineUl[2] = 1e6;
    const Checked<TransitRig> fromTubing = RigFromTubing(2, tubing, std::nullopt);
    EXPECT_FALSE(fromTubing.value);
    EXPECT_EQ(fromTubing.error.rfind("channel 3: the delay would be", 0), 0u) << fromTubing.error;

    std::array<double, 8> seconds{};
    // Just over the limit once rounded: 600.006 s goes to 600.01, while the 600.004 of the next
    // test goes to 600.00 and is taken.
    seconds[7] = 600.006;
    const Checked<TransitRig> direct = RigFromDelays(seconds, 0, std::nullopt);
    EXPECT_EQ(direct.error, "channel 8: the delay must be 0 to 600 s, not 600.006");
    seconds[7] = 1;
    // With direct delays a flow of 0 means "not given" and is refused only when a chamber volume
    // needs it. From tubing, as in the last check, the delay itself depends on the flow.
    EXPECT_EQ(RigFromDelays(seconds, 0, 1000.0).error, "the chamber's exchange time needs the flow rate");
    EXPECT_EQ(RigFromDelays(seconds, 2, 0.0).error, "the chamber's volume must be above 0 µl, not 0");
    EXPECT_EQ(RigFromDelays(seconds, -1, std::nullopt).error, "the flow rate must be 0 ml/min (not given) or more, not -1");
    EXPECT_EQ(RigFromTubing(0, tubing, std::nullopt).error, "the flow rate must be above 0 ml/min, not 0")
        << "the flow rate is no one channel's";
}

// Delays are rounded to 10 ms when the rig is made, with halves going up: 0.005 s becomes 10 ms,
// not 0.
TEST(TransitRigTest, DirectDelaysAreKeptInHundredths) {
    const std::array<double, 8> seconds{13.456, 0, 600.004, 0.005, 1, 2, 3, 4};
    const Checked<TransitRig> rig = RigFromDelays(seconds, 2, 1000.0);
    ASSERT_TRUE(rig.value) << rig.error;
    const std::array<int, 8> expected{13'460, 0, 600'000, 10, 1'000, 2'000, 3'000, 4'000};
    EXPECT_EQ(rig.value->delayMs, expected);
    EXPECT_EQ(FormatDelaySeconds(13'460), "13.46");
    EXPECT_EQ(FormatDelaySeconds(600'000), "600.00");
    EXPECT_EQ(FormatDelaySeconds(10), "0.01");
}

// The flags say which channels have intervals. Counting an unused channel would only make the run
// wait longer, here 20 s instead of 15 s.
TEST(TransitRigTest, PreRollIsTheLargestDelayAmongTheChannelsUsed) {
    const TransitRig rig = RigWithDelays({15'000, 12'000, 0, 20'000, 0, 0, 0, 0});
    EXPECT_EQ(PreRollMs(rig, {true, true, true, false, false, false, false, false}), 15'000)
        << "channel 4 has the longest delay but no interval";
    EXPECT_EQ(PreRollMs(rig, {false, false, true, false, false, false, false, false}), 0);
    EXPECT_EQ(PreRollMs(rig, {true, false, false, true, false, false, false, false}), 20'000);
}

// Negative times round away from zero and positive ones are cut, so the countdown still shows a
// second at -10 ms and reaches 00:00:00 only at the start.
TEST(TransitRigTest, NegativeTimesCountDownInWholeSeconds) {
    const std::pair<int, const char*> cases[] = {
        {-12'000, "-00:00:12"}, {-11'990, "-00:00:12"}, {-10, "-00:00:01"},
        {0, "00:00:00"},        {1'990, "00:00:01"},    {-3'600'000, "-01:00:00"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(FormatSignedTimeHMS(ms), text) << ms;
}

TEST(ValveProgramTest, EachChannelMovesEarlierByItsDelayBehindThePreRoll) {
    // Channel 4 has the longest delay but no interval: it sets no pre-roll.
    const TransitRig rig = RigWithDelays({15'000, 12'000, 0, 20'000, 0, 0, 0, 0});
    const ValveProgram program = CompileCompensated(
        Content(30'000, {{0, 0, 10'000, "A"}, {1, 5'000, 20'000, "B"}, {2, 3'000, 4'000, "C"}}), rig);

    EXPECT_EQ(program.preRollMs, 15'000);
    EXPECT_EQ(program.preRollTicks, 750);
    // The experiment's 30'000 ms are 1'500 ticks of 20 ms, and the pre-roll extends the run by its
    // own ticks.
    EXPECT_EQ(program.tickLimit, 1'500 + 750);
    // Valve time = interval time + 15 s - the channel's delay: channel 1 at
    // 0-10 s (its delay is the pre-roll, so its interval at 0 opens at the
    // run's start), channel 2 at 8-23 s, channel 3 at 18-19 s.
    const std::vector<Event> expected{{0, 0x01},      {8'000, 0x03},  {10'000, 0x02},
                                      {18'000, 0x06}, {19'000, 0x02}, {23'000, 0x00}};
    EXPECT_EQ(Events(program), expected);
    // Each event changes one bit, channel 1 being the lowest: 0x06 at tick 900 means channels 2
    // and 3 are open together. The final 0x00 closes everything.
    EXPECT_EQ(program.table.ticks, (std::vector<int>{0, 400, 500, 900, 950, 1'150}));
    EXPECT_EQ(program.table.states, (std::vector<std::uint8_t>{0x01, 0x03, 0x02, 0x06, 0x02, 0x00}));

    // The image: hundredths, seconds, minutes, hours and the state per event.
    ASSERT_EQ(program.image.size(), std::size_t(kImageSize));
    EXPECT_EQ(program.image[kImageCountByte], 6);
    EXPECT_TRUE(ImageCheckOk(program.image));
    // Six events at five bytes each fill the first 30 bytes.
    const std::vector<std::uint8_t> slots(program.image.begin(), program.image.begin() + 30);
    EXPECT_EQ(slots, (std::vector<std::uint8_t>{0, 0,  0, 0, 0x01, 0, 8,  0, 0, 0x03, 0, 10, 0, 0, 0x02,
                                                0, 18, 0, 0, 0x06, 0, 19, 0, 0, 0x02, 0, 23, 0, 0, 0x00}));
}

TEST(ValveProgramTest, TicksAreTheNearestAndNeverPastTheRunsEnd) {
    // A 10 ms delay on channel 2 against 12.34 s on channel 1: channel 2's
    // valve times fall halfway between ticks and round up.
    const ValveProgram program = CompileCompensated(
        Content(2'000, {{0, 1'000, 2'000, "A"}, {1, 0, 500, "B"}}), RigWithDelays({12'340, 10, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(program.preRollMs, 12'340);
    EXPECT_EQ(program.preRollTicks, 617);
    EXPECT_EQ(program.tickLimit, 100 + 617);
    // Events keep their exact times and only the table is rounded to ticks: 12'330 / 20 = 616.5
    // becomes 617, and 641.5 becomes 642.
    EXPECT_EQ(Events(program), (std::vector<Event>{{1'000, 0x01}, {2'000, 0x00}, {12'330, 0x02}, {12'830, 0x00}}));
    EXPECT_EQ(program.table.ticks, (std::vector<int>{50, 100, 617, 642}));
    // Byte 10 starts the third event. It holds 33 and not 34, so the image is made from the
    // event's time and not from tick 617, which would be 12.34 s.
    EXPECT_EQ(program.image[10], 33);  // 12.33 s
    EXPECT_EQ(program.image[11], 12);

    // An experiment time off the tick: channel 2's close at 1039 ms would
    // round to tick 52, past the run's 51; it goes out at the last tick.
    const ValveProgram late = CompileCompensated(Content(1'019, {{0, 0, 100, "A"}, {1, 0, 1'019, "B"}}),
                                                 RigWithDelays({20, 0, 0, 0, 0, 0, 0, 0}));
    // The limit adds whole ticks: 1'019 ms hold 50, and the 20 ms pre-roll adds 1.
    EXPECT_EQ(late.tickLimit, 51);
    EXPECT_EQ(late.table.ticks.back(), 51);
    EXPECT_EQ(late.table.states.back(), 0x00);
}

// With all delays 0 the compensated path must give the very bytes the document gives on its own.
// The times 20'005 and 20'004 lie off both hundredths and ticks, so a difference in rounding
// between the two paths would show.
TEST(ValveProgramTest, WithoutDelaysTheProgramIsTheDocumentsOwn) {
    ScriptedUiServices ui;
    FakeSerializer files;
    CExperimentDocument doc{ui, files};
    ASSERT_TRUE(doc.OnNewDocument());
    doc.SetExperimentTime(60'000);
    for (auto [channel, start, stop] : {std::tuple{0, 0, 10'000}, {1, 10'000, 20'005}, {2, 20'004, 30'000}}) {
        doc.AddInterval(*MakeUnit(channel, start, stop));
    }
    const EventTable table = doc.CompileEvents();
    const ValveProgram program = CompileCompensated(RunContentOf(doc), TransitRig{});
    EXPECT_EQ(program.image, doc.DownloadImage());
    EXPECT_EQ(program.table.states, table.states);
    EXPECT_EQ(program.preRollMs, 0);
    EXPECT_EQ(program.tickLimit, 3'000);
}

TEST(ValveProgramTest, FortyEightIntervalsMakeNinetySixEventsThatAllFit) {
    // Six intervals per channel, each channel shifted by its own delay, so
    // that no two events share a hundredth.
    std::vector<RunContent::Interval> intervals;
    std::array<int, 8> delays{};
    for (int c = 0; c < 8; ++c) {
        // The delays run from 0 to 770 ms in steps of 110. That stays below the 1'000 ms between
        // one channel's own events, so no two channels can meet.
        delays[std::size_t(c)] = c * 110;
        for (int k = 0; k < 6; ++k) intervals.push_back({c, k * 2'000, k * 2'000 + 1'000, "D"});
    }
    const ValveProgram program = CompileCompensated(Content(12'000, intervals), RigWithDelays(delays));
    // Eight channels with six intervals, each opening and closing once: 8 × 6 × 2 = 96.
    ASSERT_EQ(program.events.size(), 96u);
    EXPECT_EQ(program.image[kImageCountByte], 96);
    EXPECT_TRUE(ImageCheckOk(program.image));
    // The last event: channel 1's last close, 11 s + the 770 ms pre-roll.
    EXPECT_EQ(program.events.back().m_nTime, 11'770);
    // The last of 96 events starts at byte 5 × 95 and must read 77 hundredths and 11 seconds, with
    // all valves closed.
    const std::size_t last = 5 * 95;
    EXPECT_EQ(std::vector<std::uint8_t>(program.image.begin() + last, program.image.begin() + last + 5),
              (std::vector<std::uint8_t>{77, 11, 0, 0, 0x00}));
}
