// The rig file read strictly: each refusal names the file and what is wrong
// on one line; a good file of either form gives the delays it describes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "rigfile.h"
#include "tempdir.h"

namespace fs = std::filesystem;

namespace {

// Each Read replaces the one rig file in the test's folder, so a test may read several rigs in
// turn without traces of the one before.
class RigFileTest : public ::testing::Test {
protected:
    // The rig in a file holding text.
    Checked<TransitRig> Read(const std::string& text) const {
        // The stream is a temporary and closes at the end of this statement, so the whole text is
        // on disk before the file is read.
        std::ofstream(path, std::ios::binary) << text;
        return ReadRigFile(path.string());
    }

    // Must stay ahead of path, which is built from it.
    TempDir temp;
    const fs::path path = temp / "rig.json";
};

// A piece of an object, without braces, so that cases can combine it with other keys or leave some
// out.
const std::string kLines = R"("line_ul": [350, 350, 300, 300, 250, 250, 0, 0])";
// The closing brace is left off on purpose: the caller appends either "}" or further keys and then
// the brace. It uses kLines, so it has to be defined after it.
const std::string kTubing = R"({"flow_ml_per_min": 2, "shared_ul": 150, )" + kLines;

}  // namespace

TEST_F(RigFileTest, RefusalsNameTheFileAndWhatIsWrong) {
    struct Case {
        std::string text;
        std::string says;
    };
    // Each text breaks one rule, so the message can be tied to it. The out-of-range delay from
    // tubing works out like this: channel 1 has 150 + 350 = 500 µl, which at 0.01 ml/min takes 50
    // minutes, or 3000 s, five times the limit. The flow rate is checked even where "delay_s"
    // already gives the delays and it would not be needed for them.
    const Case cases[] = {
        // Not JSON, or not a rig.
        {"", "rig.json is not valid JSON: line 1, column 0: syntax error"},
        {"{\"delay_s\": [1, 2,\n ]}", "rig.json is not valid JSON: line 2, column 2: syntax error"},
        {R"({"delay_s": [1e400, 0, 0, 0, 0, 0, 0, 0]})",
         "rig.json is not valid JSON: number overflow parsing '1e400'"},
        {"[15, 15, 0, 0, 0, 0, 0, 0]", "rig.json: the rig must be a JSON object, not an array"},
        {"{}", "rig.json: neither \"delay_s\" nor the tubing"},
        // Keys.
        {R"({"delay_s": [0, 0, 0, 0, 0, 0, 0, 0], "colour": 1})", "rig.json: unknown key \"colour\""},
        {R"({"a\nb": 1})", "rig.json: unknown key \"a\\nb\""},  // on one line
        {R"({"delay_s": [0, 0, 0, 0, 0, 0, 0, 0], "delay_s": [1, 0, 0, 0, 0, 0, 0, 0]})",
         "rig.json: \"delay_s\" is given twice"},
        {R"({"flow_ml_per_min": 2, )" + kLines + "}", "rig.json: \"shared_ul\" is missing"},
        {R"({"shared_ul": 150, )" + kLines + "}", "rig.json: \"flow_ml_per_min\" is missing"},
        {R"({"flow_ml_per_min": 2, "shared_ul": 150})", "rig.json: \"line_ul\" is missing"},
        {R"({"delay_s": [0, 0, 0, 0, 0, 0, 0, 0], "shared_ul": 150})",
         "rig.json: \"delay_s\" and \"shared_ul\" cannot both be given"},
        {R"({"delay_s": [0, 0, 0, 0, 0, 0, 0, 0], )" + kLines + "}",
         "rig.json: \"delay_s\" and \"line_ul\" cannot both be given"},
        // Types and shapes.
        {R"({"flow_ml_per_min": "2", "shared_ul": 150, )" + kLines + "}",
         "rig.json: \"flow_ml_per_min\" must be a number, not the string \"2\""},
        {R"({"delay_s": ")" + std::string(1000, 'x') + R"("})",
         "rig.json: \"delay_s\" must be an array of 8 numbers, one a channel, not the string \"xxx"},
        {kTubing + R"(, "chamber_ul": true})", "rig.json: \"chamber_ul\" must be a number, not true"},
        {R"({"delay_s": 15})", "rig.json: \"delay_s\" must be an array of 8 numbers, one a channel, not 15"},
        {R"({"delay_s": [15, 15, 0, 0, 0, 0, 0]})",
         "rig.json: \"delay_s\" must be an array of 8 numbers, one a channel, not an array of 7"},
        {R"({"flow_ml_per_min": 2, "shared_ul": 150, "line_ul": [1, 2, 3, 4, 5, 6, 7, 8, 9]})",
         "rig.json: \"line_ul\" must be an array of 8 numbers, one a channel, not an array of 9"},
        {R"({"delay_s": [15, null, 0, 0, 0, 0, 0, 0]})", "rig.json: \"delay_s\": channel 2 must be a number, not null"},
        {R"({"delay_s": [15, 0, 0, 0, 0, 0, 0, [1]]})",
         "rig.json: \"delay_s\": channel 8 must be a number, not an array"},
        // Values out of range: the rig's own rules.
        {R"({"delay_s": [0, 0, -1, 0, 0, 0, 0, 0]})", "rig.json: channel 3: the delay must be 0 to 600 s, not -1"},
        {R"({"delay_s": [600.01, 0, 0, 0, 0, 0, 0, 0]})", "rig.json: channel 1: the delay must be 0 to 600 s"},
        {R"({"delay_s": [0, 0, 0, 0, 0, 0, 0, 0], "flow_ml_per_min": 0})",
         "rig.json: the flow rate must be above 0 ml/min, not 0"},
        {R"({"delay_s": [0, 0, 0, 0, 0, 0, 0, 0], "chamber_ul": 500})",
         "rig.json: the chamber's exchange time needs the flow rate"},
        {R"({"flow_ml_per_min": -2, "shared_ul": 150, )" + kLines + "}",
         "rig.json: the flow rate must be above 0 ml/min, not -2"},
        {R"({"flow_ml_per_min": 2, "shared_ul": -1, )" + kLines + "}",
         "rig.json: the shared volume must be 0 µl or more, not -1"},
        {R"({"flow_ml_per_min": 2, "shared_ul": 150, "line_ul": [0, 0, 0, -5, 0, 0, 0, 0]})",
         "rig.json: channel 4: the line's volume must be 0 µl or more, not -5"},
        {R"({"flow_ml_per_min": 0.01, "shared_ul": 150, )" + kLines + "}",
         "rig.json: channel 1: the delay would be 3000 s, more than the 600 s a channel may have"},
        {kTubing + R"(, "chamber_ul": 0})", "rig.json: the chamber's volume must be above 0 µl, not 0"},
    };
    for (const Case& c : cases) {
        const Checked<TransitRig> rig = Read(c.text);
        EXPECT_FALSE(rig.value) << c.text;
        // The message has to start with the full path, while says holds only the file's name and
        // what follows.
        EXPECT_EQ(rig.error.rfind(path.string(), 0), 0u) << c.text << ": " << rig.error;
        EXPECT_NE(rig.error.find(c.says), std::string::npos) << c.text << ": " << rig.error;
        // The key with a line feed in it is the case that tests this: it must be shown escaped.
        EXPECT_EQ(rig.error.find('\n'), std::string::npos) << rig.error;
        // The string of 1000 x's would break this bound if it were quoted whole, so long values
        // must be cut short.
        EXPECT_LT(rig.error.size(), path.string().size() + 200) << rig.error;
    }
}

TEST_F(RigFileTest, AFileThatCannotBeReadIsNamed) {
    // A file that does not exist, and a folder, which may open without an error and fail only when
    // it is read. Here the message starts with "cannot read" and the path follows.
    for (const fs::path& unreadable : {temp / "none.json", temp.Path()}) {
        const Checked<TransitRig> rig = ReadRigFile(unreadable.string());
        EXPECT_FALSE(rig.value);
        EXPECT_EQ(rig.error.rfind("cannot read " + unreadable.string() + ": ", 0), 0u) << rig.error;
    }
}

// 500 µl (shared and line) at 2 ml/min take 15.00 s to reach the chamber.
TEST_F(RigFileTest, TheTubingGivesEachChannelsDelay) {
    const Checked<TransitRig> rig = Read(kTubing + R"(, "chamber_ul": 1000})");
    ASSERT_TRUE(rig.value) << rig.error;
    // Channel 3 has 150 + 300 = 450 µl, which is 13.5 s at 2 ml/min. Channels 7 and 8 have no line
    // volume of their own, so only the shared 150 µl count and give 4.5 s.
    EXPECT_EQ(rig.value->delayMs, (std::array<int, 8>{15'000, 15'000, 13'500, 13'500, 12'000, 12'000, 4'500, 4'500}));
    EXPECT_EQ(rig.value->flowMlPerMin, 2);
    ASSERT_TRUE(rig.value->tubing);
    EXPECT_EQ(rig.value->tubing->sharedUl, 150);
    EXPECT_EQ(rig.value->tubing->lineUl[2], 300);
    // The chamber's volume over the flow: 1000 µl at 2 ml/min is half a minute.
    EXPECT_EQ(ExchangeTauMs(*rig.value), 30'000);

    const Checked<TransitRig> noChamber = Read(kTubing + "}");
    ASSERT_TRUE(noChamber.value) << noChamber.error;
    // The chamber affects the exchange time only, so leaving it out must not move any delay.
    EXPECT_EQ(noChamber.value->delayMs, rig.value->delayMs);
    EXPECT_FALSE(noChamber.value->chamberUl);
}

TEST_F(RigFileTest, DelaysAreTakenToTheHundredth) {
    // Rounded to the nearest 0.01 s, not cut off: 0.004 becomes 0 ms, 0.006 becomes 10 ms and
    // 1.234 becomes 1230 ms. 600 is the largest delay allowed and must pass.
    const Checked<TransitRig> rig = Read(R"({"delay_s": [15, 15, 13.5, 0, 0.004, 0.006, 1.234, 600]})");
    ASSERT_TRUE(rig.value) << rig.error;
    EXPECT_EQ(rig.value->delayMs, (std::array<int, 8>{15'000, 15'000, 13'500, 0, 0, 10, 1'230, 600'000}));
    // 0 means that no flow was given. It can't be confused with a value from the file, where a
    // flow of 0 is refused.
    EXPECT_EQ(rig.value->flowMlPerMin, 0);
    EXPECT_FALSE(rig.value->tubing);
    EXPECT_FALSE(ExchangeTauMs(*rig.value));

    const Checked<TransitRig> withChamber =
        Read(R"({"delay_s": [1, 0, 0, 0, 0, 0, 0, 0], "flow_ml_per_min": 1.5, "chamber_ul": 500})");
    ASSERT_TRUE(withChamber.value) << withChamber.error;
    EXPECT_EQ(withChamber.value->delayMs[0], 1'000);
    // Given delays don't rule out an exchange time as long as flow and chamber are there: 500 µl
    // at 1.5 ml/min is a third of a minute.
    EXPECT_EQ(ExchangeTauMs(*withChamber.value), 20'000);
}
