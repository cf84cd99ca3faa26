/*
 * Compiles lists of intervals into valve events and checks the three results: the document's event
 * list, the table of ticks and states that CompileEvents returns, and the download image. Compile
 * replaces the document's intervals and keeps the returned table, so a test may call it several
 * times; the event list and image are read from the document afterwards.
 */
#include <gtest/gtest.h>

#include "fakeserializer.h"
#include "model/downloadimage.h"
#include "model/experimentdocument.h"
#include "scripteduiservices.h"

namespace {

struct Interval {
    int channel, start, stop;
};

struct Event {
    int time;
    std::vector<std::uint8_t> bytes;
    // An int, unlike the table's bytes, so that a failed comparison prints a number and not a
    // character.
    int state;

    friend bool operator==(const Event&, const Event&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Event& e) {
        os << e.time << " ms state " << e.state << " bytes";
        // The int loop variable does the same for the time bytes.
        for (int b : e.bytes) os << ' ' << b;
        return os;
    }
};

class CompileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(doc.OnNewDocument()); }

    void Compile(const std::vector<Interval>& intervals) {
        // Without this, intervals of an earlier call would be compiled along with the new ones.
        doc.RemoveAllIntervals();
        for (const Interval& i : intervals) doc.AddInterval(*MakeUnit(i.channel, i.start, i.stop));
        table = doc.CompileEvents();
    }

    std::vector<Event> Events() const {
        std::vector<Event> out;
        for (const auto& e : doc.Events()) out.push_back({e->m_nTime, e->m_bytes, e->m_byState});
        return out;
    }

    std::vector<int> Times() const { return table.ticks; }
    std::vector<std::uint8_t> States() const { return table.states; }

    EventTable table;  // what a run sends, as the last compilation returned it
    ScriptedUiServices ui;
    FakeSerializer files;
    CExperimentDocument doc{ui, files};
};

}  // namespace

TEST_F(CompileTest, EventsStatesAndMerging) {
    struct Case {
        const char* what;
        std::vector<Interval> intervals;
        std::vector<Event> events;
    };
    // The first time byte holds hundredths and the second whole seconds; the state has one bit for
    // each open channel. Times round to the nearest hundredth: 5,003 ms falls on 500 like 5,000
    // and merges with it, while 1,005 ms goes up to 101 and stays apart from 1,004.
    const Case cases[] = {
        {"one interval", {{0, 1'000, 2'000}}, {{1'000, {0, 1, 0, 0}, 0x01}, {2'000, {0, 2, 0, 0}, 0x00}}},
        {"a stop and a start at 5000 merge",
         {{0, 1'000, 5'000}, {1, 5'000, 8'000}},
         {{1'000, {0, 1, 0, 0}, 0x01}, {5'000, {0, 5, 0, 0}, 0x02}, {8'000, {0, 8, 0, 0}, 0x00}}},
        {"5000 and 5003 share a hundredth: the later one stays",
         {{1, 5'000, 8'000}, {0, 1'000, 5'003}},
         {{1'000, {0, 1, 0, 0}, 0x01}, {5'003, {0, 5, 0, 0}, 0x02}, {8'000, {0, 8, 0, 0}, 0x00}}},
        {"1004 and 1005 stay apart",
         {{0, 1'004, 2'000}, {1, 1'005, 3'000}},
         {{1'004, {0, 1, 0, 0}, 0x01},
          {1'005, {1, 1, 0, 0}, 0x03},
          {2'000, {0, 2, 0, 0}, 0x02},
          {3'000, {0, 3, 0, 0}, 0x00}}},
        {"back to back on one channel",
         {{0, 0, 1'000}, {0, 1'000, 2'000}, {0, 2'000, 3'000}},
         {{0, {0, 0, 0, 0}, 0x01},
          {1'000, {0, 1, 0, 0}, 0x01},
          {2'000, {0, 2, 0, 0}, 0x01},
          {3'000, {0, 3, 0, 0}, 0x00}}},
        {"no intervals", {}, {}},
    };
    for (const Case& c : cases) {
        Compile(c.intervals);
        EXPECT_EQ(Events(), c.events) << c.what;
        std::vector<int> ticks;
        std::vector<std::uint8_t> states;
        for (const Event& e : c.events) {
            // Ticks are cut down to whole 20 ms steps, so separate events may share one: 1,004 and
            // 1,005 ms are both tick 50.
            ticks.push_back(e.time / 20);
            states.push_back(std::uint8_t(e.state));
        }
        EXPECT_EQ(Times(), ticks) << c.what;
        EXPECT_EQ(States(), states) << c.what;
        // 96 slots of five bytes, then the event count at 480 and the check byte at 481. Fatal,
        // because both are indexed next.
        ASSERT_EQ(doc.DownloadImage().size(), 482u);
        EXPECT_EQ(doc.DownloadImage()[480], c.events.size()) << c.what;
        EXPECT_TRUE(ImageCheckOk(doc.DownloadImage())) << c.what;
    }
}

TEST_F(CompileTest, DownloadImageOfTheWorkedExample) {
    Compile({{0, 1'000, 2'000}});
    std::vector<std::uint8_t> expected(482, 0);
    // Two slots, each four time bytes and a state: open channel 0 at 1 s, close it at 2 s.
    const std::uint8_t slots[] = {0, 1, 0, 0, 1, 0, 2, 0, 0, 0};
    std::copy(std::begin(slots), std::end(slots), expected.begin());
    expected[480] = 2;
    // Here the check byte equals the sum of the bytes before it: 1 + 1 + 2, and 2 for the count.
    expected[481] = 6;
    EXPECT_EQ(doc.DownloadImage(), expected);

    Compile({});
    // Compiling no intervals still gives an image of full size, all zero.
    EXPECT_EQ(doc.DownloadImage(), std::vector<std::uint8_t>(482, 0));
}

TEST_F(CompileTest, FortyEightIntervalsFillTheImage) {
    std::vector<Interval> intervals;
    // Each interval ends 500 ms before the next starts, so nothing merges and 48 intervals give 96
    // events, as many as there are slots.
    for (int i = 0; i < 48; ++i) intervals.push_back({i % 8, i * 1'000, i * 1'000 + 500});
    Compile(intervals);
    ASSERT_EQ(doc.Events().GetSize(), 96);
    EXPECT_EQ(doc.DownloadImage()[480], 96);
    // The last two slots: channel 7 opens at 47.00 s and closes at 47.50 s.
    const std::vector<std::uint8_t> tail(doc.DownloadImage().begin() + 470,
                                         doc.DownloadImage().begin() + 480);
    EXPECT_EQ(tail, (std::vector<std::uint8_t>{0, 47, 0, 0, 0x80, 50, 47, 0, 0, 0}));
    EXPECT_TRUE(ImageCheckOk(doc.DownloadImage()));
}

TEST_F(CompileTest, SurplusEventsReachTheArraysButNotTheImage) {
    std::vector<Interval> intervals;
    // 120 events, 24 more than the image has slots for. Its count stops at 96, while the returned
    // table keeps them all up to the last stop at 59,500 ms.
    for (int i = 0; i < 60; ++i) intervals.push_back({i % 8, i * 1'000, i * 1'000 + 500});
    Compile(intervals);
    ASSERT_EQ(doc.DownloadImage().size(), 482u);
    EXPECT_EQ(doc.DownloadImage()[480], 96);
    EXPECT_TRUE(ImageCheckOk(doc.DownloadImage()));
    EXPECT_EQ(Times().size(), 120u);
    EXPECT_EQ(Times().back(), 59'500 / 20);
}

TEST_F(CompileTest, EmptyingTheDocumentEmptiesTheTableAndImage) {
    Compile({{0, 1'000, 2'000}});
    doc.DeleteContents();
    EXPECT_EQ(doc.Events().GetSize(), 0);
    // Unlike compiling an empty document, this leaves an image with no bytes at all.
    EXPECT_TRUE(doc.DownloadImage().empty());
}

TEST_F(CompileTest, ChannelsOutsideTheRowsOpenNoValve) {
    Compile({{9, 1'000, 2'000}, {-3, 1'000, 2'000}, {7, 1'000, 2'000}});
    // All three start at the same time and share the first event, so a bit set by channel 9 or -3
    // would show beside channel 7's 0x80.
    EXPECT_EQ(Events().front().state, 0x80);
}
