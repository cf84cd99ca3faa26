/*
 * Checks the binary form of an experiment byte for byte, in both directions. Tests either fill
 * `doc` and compare EncodeExperiment's bytes with a file built by hand, or pass such bytes to
 * Decode and look at what arrived in `other`. The layout is a 12-byte header, the counted interval
 * list, the counted event table and the counted image. Classes and objects in the two lists share
 * one run of numbers starting at 1, so a tag's right value depends on everything written before
 * it.
 */
#include "model/experimentcodec.h"

#include <gtest/gtest.h>

#include "bytebuilder.h"
#include "fakeserializer.h"
#include "fuzzseed.h"
#include "model/experimentdocument.h"
#include "model/timetable.h"
#include "model/timetext.h"
#include "scripteduiservices.h"

namespace {

// Reads the low byte first. at() makes an offset beyond the end throw instead of reading foreign
// memory.
std::uint16_t U16At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint16_t(b.at(at) | b.at(at + 1) << 8);
}

class CodecTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(doc.OnNewDocument()); }

    // Stores channel rows as the setup form's Apply does, then compiles.
    void Apply(int channel, std::vector<TimetableRow> rows, std::string_view drug = {}) {
        doc.SelectChannel(channel);
        // A failed ASSERT leaves just this helper; the calling test goes on.
        ASSERT_EQ(StoreTimetable(doc, rows, drug, false), TimetableResult::Stored);
        doc.CompileEvents();
    }

    // The bytes read into a fresh document and written again.
    DocumentIoResult Decode(const std::vector<std::uint8_t>& bytes) {
        SaveFuzzSeed(bytes);
        // Each call starts `other` anew, so a loop over cases carries nothing from one file to the
        // next. The result stays in `other` for the test to inspect.
        other.OnNewDocument();
        other.DeleteContents();
        return DecodeExperiment(bytes, other);
    }

    // The file of one interval on channel 0 from 1000 to 2000 ms in 60000 ms, compiled.
    static std::vector<std::uint8_t> OneIntervalFile(std::string_view drug = {}) {
        std::vector<std::uint8_t> image(482, 0);
        image[1] = 1;
        image[4] = 1;
        image[6] = 2;
        image[480] = 2;
        image[481] = 6;
        ByteBuilder b;
        b.zeros(8).i32(60'000);
        // CUnit takes number 1 and its interval 2, so CDevData below becomes 3 and the first event
        // 4. The second event therefore refers to its class as 0x8003: the top bit marks a class,
        // the rest is its number.
        b.u16(1).newClass("CUnit").unit(0, 1'000, 2'000, 1'000.0f / 60'000.0f, 2'000.0f / 60'000.0f, drug);
        b.u16(2).newClass("CDevData").event(1'000, 1, {0, 1, 0, 0});
        b.u16(0x8003).event(2'000, 0, {0, 2, 0, 0});
        b.u16(482).raw(image);
        return b.bytes;
    }

    ScriptedUiServices ui;
    FakeSerializer files;
    CExperimentDocument doc{ui, files};
    CExperimentDocument other{ui, files};
};

}  // namespace

TEST_F(CodecTest, NewExperimentIsEighteenZeroBytes) {
    // 8 bytes, a 4-byte experiment time and three empty 2-byte counts make 18.
    EXPECT_EQ(EncodeExperiment(doc), std::vector<std::uint8_t>(18, 0));
}

TEST_F(CodecTest, OneAppliedIntervalByteForByte) {
    doc.SetExperimentTime(60'000);
    Apply(0, {{"00:00:01.00", "00:00:02.00"}});
    const std::vector<std::uint8_t> bytes = EncodeExperiment(doc);
    // Header 12, interval count 2, class tag 11 and interval 57 make 82. The event count 2, class
    // tag 14, event 11, short tag 2 and event 11 bring it to 122, and the image with its count
    // adds 484.
    ASSERT_EQ(bytes.size(), 606u);
    EXPECT_EQ(U16At(bytes, 14), 0xFFFF);  // the interval's tag
    EXPECT_EQ(bytes, OneIntervalFile());
}

TEST_F(CodecTest, DrugNameOfTwentyFourBytesKeepsItsTerminator) {
    doc.SetExperimentTime(60'000);
    const std::string drug(24, 'D');
    Apply(0, {{"00:00:01.00", "00:00:02.00"}}, drug);
    const std::vector<std::uint8_t> bytes = EncodeExperiment(doc);
    EXPECT_EQ(bytes, OneIntervalFile(drug));
    // The interval's body starts at byte 25 and its drug field 32 bytes later. After 24 characters
    // the terminator is the last of the body's 57 bytes.
    EXPECT_EQ(bytes.at(25 + 32 + 24), 0);
}

TEST_F(CodecTest, FortyEightIntervalsNumberTheirClassesAndObjects) {
    doc.SetExperimentTime(3'600'000);
    for (int ch = 0; ch < 8; ++ch) {
        std::vector<TimetableRow> rows;
        for (int k = 0; k < 6; ++k) {
            // Every interval gets a slot of its own across all channels, the last from 470000 to
            // 475000 ms, so no two of the 96 events fall on the same time.
            const int start = (ch * 6 + k) * 10'000;
            rows.push_back({FormatTime(start), FormatTime(start + 5'000)});
        }
        Apply(ch, rows);
    }
    const std::vector<std::uint8_t> bytes = EncodeExperiment(doc);
    const std::size_t firstUnit = 12 + 2 + 11;
    // The first interval follows the full class description; each later one is a 2-byte tag plus
    // 57 bytes, hence the step of 59.
    for (int k = 1; k < 48; ++k) EXPECT_EQ(U16At(bytes, firstUnit + 57 + (k - 1) * 59), 0x8001) << k;
    const std::size_t eventList = firstUnit + 57 + 47 * 59;
    EXPECT_EQ(U16At(bytes, eventList), 96);
    EXPECT_EQ(U16At(bytes, eventList + 2), 0xFFFF);  // "CDevData", index 50
    // Class CUnit is 1 and the 48 intervals are 2 to 49, so CDevData is 50, or 0x32. Events repeat
    // every 13 bytes: a 2-byte tag and 11 of content.
    for (int k = 1; k < 96; ++k) EXPECT_EQ(U16At(bytes, eventList + 2 + 14 + 11 + (k - 1) * 13), 0x8032) << k;

    ASSERT_TRUE(Decode(bytes).ok);
    EXPECT_EQ(other.IntervalCount(), 48);
    EXPECT_EQ(other.Events().GetSize(), 96);
    EXPECT_EQ(EncodeExperiment(other), bytes);
}

TEST_F(CodecTest, ReadingKeepsWhatTheFileHolds) {
    ASSERT_TRUE(Decode(OneIntervalFile("KCl")).ok);
    EXPECT_EQ(other.ExperimentTime(), 60'000);
    ASSERT_EQ(other.IntervalCount(), 1);
    const CInterval& unit = *other.Intervals().front();
    EXPECT_EQ(unit.m_nStart, 1'000);
    // A tick is 20 ms here: 2000 ms is tick 100, and the 1000 ms duration is 50 ticks.
    EXPECT_EQ(unit.m_nStopTick, 100);
    EXPECT_EQ(unit.m_nDurationTick, 50);
    EXPECT_EQ(unit.Drug(), "KCl");
    ASSERT_EQ(other.Events().GetSize(), 2);
    EXPECT_EQ(other.Events()[1].m_nTime, 2'000);
    EXPECT_EQ(other.DownloadImage().size(), 482u);
}

TEST_F(CodecTest, FilesThatOpen) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        // False where the file is valid but not in the form the encoder chooses, so that a byte
        // comparison would fail.
        bool writtenAgainAsRead;
    };
    std::vector<std::uint8_t> longImage(600, 7);
    const Case cases[] = {
        {"an image longer than 482 bytes",
         ByteBuilder().zeros(8).i32(1'000).u16(0).u16(0).u16(600).raw(longImage).bytes, true},
        {"a count written in its long form",
         ByteBuilder().zeros(8).i32(1'000).u16(0).u16(0).u16(0xFFFF).u32(3).u8(1).u8(2).u8(3).bytes,
         false},  // written again in the short form
        {"an event of six time bytes",
         ByteBuilder().zeros(8).i32(0).u16(0).u16(1).newClass("CDevData").event(10, 1, {1, 2, 3, 4, 5, 6}).u16(0).bytes,
         true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Decode(c.bytes).ok) << c.what << ": " << Decode(c.bytes).error;
        if (c.writtenAgainAsRead) {
            EXPECT_EQ(EncodeExperiment(other), c.bytes) << c.what;
        }
    }
}

TEST_F(CodecTest, DrugBytesAreKeptAsRead) {
    ByteBuilder b;  // a name in an 8-bit code page, not UTF-8
    b.zeros(8).i32(60'000).u16(1).newClass("CUnit").unit(3, 0, 10, 0, 0, "Na\xEFve");
    b.u16(0).u16(0);
    ASSERT_TRUE(Decode(b.bytes).ok);
    EXPECT_EQ(other.Intervals().front()->Drug(), "Na\xEFve");
    EXPECT_EQ(EncodeExperiment(other), b.bytes);
}

TEST_F(CodecTest, ClassTagInItsLongForm) {
    // The second interval names class 1 through the 0x7FFF escape.
    ByteBuilder b;
    b.zeros(8).i32(60'000).u16(2).newClass("CUnit").unit(0, 0, 10, 0, 0);
    // After the escape the tag has 32 bits, and the class mark moves to the top one: 0x80000001
    // means the same as 0x8001.
    b.u16(0x7FFF).u32(0x8000'0001).unit(1, 0, 10, 0, 0).u16(0).u16(0);
    ASSERT_TRUE(Decode(b.bytes).ok) << Decode(b.bytes).error;
    EXPECT_EQ(other.IntervalCount(), 2);
}

TEST_F(CodecTest, DamagedFilesAreRefusedWithTheirReason) {
    const std::vector<std::uint8_t> good = OneIntervalFile();
    // Overwrites bytes in place, so the length stays 606 and later offsets still hold. The new
    // bytes must fit before the end.
    auto patched = [&good](std::size_t at, std::vector<std::uint8_t> with) {
        std::vector<std::uint8_t> b = good;
        std::copy(with.begin(), with.end(), b.begin() + long(at));
        return b;
    };
    auto header = [] { return ByteBuilder().zeros(8).i32(60'000); };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    };
    // Offsets into the good file: 16 is the schema, 20 the first letter of "CUnit", 109 the second
    // event's tag. By that tag numbers 1 to 4 are given, so class 5 is unknown, and 2 is the
    // interval, not a class.
    const Case cases[] = {
        {"another class first", patched(20, {'x'}), "\"xUnit\", which this program does not know"},
        {"schema 2", patched(16, {2, 0}), "version 2"},
        {"an event in the interval list",
         header().u16(1).newClass("CDevData").event(0, 0, {0, 0, 0, 0}).zeros(60).bytes,
         "the interval list holds a CDevData"},
        {"an interval in the event table",
         header().u16(0).u16(1).newClass("CUnit").unit(0, 0, 10, 0, 0).u16(0).bytes,
         "the event table holds a CUnit"},
        {"a class index not given yet", patched(109, {0x05, 0x80}), "class number 5"},
        {"a class index that is an object's", patched(109, {0x02, 0x80}), "class number 2"},
        {"a reference to an earlier object", patched(109, {0x02, 0x00}), "earlier object"},
        {"a null object", patched(109, {0x00, 0x00}), "null object"},
        {"a long-form object reference",
         header().u16(2).newClass("CUnit").unit(0, 0, 10, 0, 0).u16(0x7FFF).u32(2).zeros(60).bytes,
         "earlier object"},
        {"a class name of 64 bytes",
         header().u16(1).u16(0xFFFF).u16(1).u16(64).text(std::string(64, 'C')).bytes, "64"},
        {"a count far beyond the file",
         header().u16(0xFFFF).u32(0xFFFF'FFFF).zeros(600 - 18).bytes, "holds 4294967295"},
        {"an image count beyond the file", header().u16(0).u16(0).u16(482).zeros(100).bytes,
         "holds 482"},
        {"empty", {}, "time stamp"},
    };
    for (const Case& c : cases) {
        const DocumentIoResult result = Decode(c.bytes);
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_NE(result.error.find(c.reason), std::string::npos) << c.what << ": " << result.error;
        // In the cases patched at 109 an interval has already been passed when the damage is met,
        // yet the document must end up with none.
        EXPECT_EQ(other.IntervalCount(), 0) << c.what;
    }
}

TEST_F(CodecTest, EveryShortenedFileIsRefused) {
    const std::vector<std::uint8_t> good = OneIntervalFile();
    for (std::size_t n = 0; n < good.size(); ++n) {
        const DocumentIoResult result = Decode({good.begin(), good.begin() + long(n)});
        EXPECT_FALSE(result.ok) << n << " bytes";
        // A cut inside a field and a cut after a count give different reasons. At 200 bytes the
        // image's count of 482 has been read, but 76 bytes remain.
        const bool named = result.error.find("ends inside") != std::string::npos ||
                           result.error.find("more than the rest of the file") != std::string::npos;
        EXPECT_TRUE(named) << n << ": " << result.error;
    }
    // The uncut file opens, so the refusals above come from the missing bytes alone.
    EXPECT_TRUE(Decode(good).ok);
}
