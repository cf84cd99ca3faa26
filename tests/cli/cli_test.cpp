// vantor4-cli run as a program: its output, files and exit codes.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <nlohmann/json.hpp>

#include "bytebuilder.h"
#include "childprocess.h"
#include "clitest.h"
#include "device/reports.h"
#include "device/socketbackend.h"
#include "emulator/emulatorlogreader.h"
#include "model/timetext.h"
#include "runrecordreader.h"
#include "tempdir.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const char kTwoChannels[] = R"({"experiment_time_ms": 60000, "channels": [
    {"channel": 1, "drug": "KCl", "intervals": [[1000, 2000]]},
    {"channel": 3, "drug": "Na\u00efve", "intervals": [[30000, 60000], [5000, 10000]]}]})";

}  // namespace

// Follows one experiment from JSON through the saved file to the dump: its intervals, the events
// compiled from them and the image a download would send.
TEST_F(CliTest, BuildThenDump) {
    const fs::path file = Build(kTwoChannels);
    const CliResult r = Run({"dump", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json dump = json::parse(r.out);

    // The JSON gave no time_stamp and the file holds 0 rather than the current time, so the same
    // input builds the same bytes each time. StandardStreamsForFiles relies on this when it
    // compares two builds.
    EXPECT_EQ(dump["time_stamp"], 0);
    EXPECT_EQ(dump["experiment_time_ms"], 60'000);
    ASSERT_EQ(dump["intervals"].size(), 3u);
    const json& first = dump["intervals"][0];
    EXPECT_EQ(first["channel"], 1);
    EXPECT_EQ(first["stop_ms"], 2'000);
    // 2'000 ms is tick 100, so a tick is 20 ms, coarser than the 10 ms steps that times are
    // rounded to.
    EXPECT_EQ(first["stop_tick"], 100);
    EXPECT_EQ(first["drug"], "KCl");
    EXPECT_EQ(first["drug_hex"], "4b436c");
    // The file keeps the start as a fraction of the experiment time, here 1000/60000. The
    // comparison is exact, so the dump has to print enough digits for the same float to come back.
    EXPECT_EQ(first["f_start"].get<float>(), 1'000.0f / 60'000.0f);  // reads back exactly
    const json& sorted = dump["intervals"][1];  // the channel's rows were sorted by start
    EXPECT_EQ(sorted["channel"], 3);
    EXPECT_EQ(sorted["start_ms"], 5'000);
    EXPECT_EQ(sorted["drug"], "Na\xC3\xAFve");

    ASSERT_EQ(dump["events"].size(), 6u);
    // In time order the events fall at 1, 2, 5, 10, 30 and 60 s, so index 2 is channel 3 opening
    // at 5 s. A state has one bit for each channel, channel n at bit n-1: channel 3 alone is 0x04.
    // The 5 seconds stand in the second time byte.
    EXPECT_EQ(dump["events"][2]["time_ms"], 5'000);
    EXPECT_EQ(dump["events"][2]["state"], 0x04);
    EXPECT_EQ(dump["events"][2]["time_bytes"], json({0, 5, 0, 0}));
    const json& image = dump["download_image"];
    // The image has a fixed size whatever the number of events: the empty experiment in
    // ResaveGivesTheSameBytes has 482 bytes too. In hex that makes 2 x 482 = 964 digits.
    EXPECT_EQ(image["length"], 482);
    EXPECT_EQ(image["event_count"], 6);
    EXPECT_EQ(image["check_ok"], true);
    EXPECT_EQ(image["hex"].get<std::string>().size(), 964u);
}

// Loading and saving again must lose nothing, so the copy is compared byte for byte with the file
// it came from, for an ordinary, a full and an empty experiment.
TEST_F(CliTest, ResaveGivesTheSameBytes) {
    // Eight channels of six intervals make 48, the most an experiment may hold. Each interval has
    // a 10 s slot of its own: channel 1 starts at 60'000 ms, and channel 8's last interval starts
    // at (8 * 6 + 5) * 10'000 = 530'000 ms.
    std::string many = R"({"experiment_time_ms": 3600000, "channels": [)";
    for (int ch = 1; ch <= 8; ++ch) {
        many += std::string(ch > 1 ? "," : "") + R"({"channel": )" + std::to_string(ch) +
                R"(, "drug": "drug )" + std::to_string(ch) + R"(", "intervals": [)";
        for (int k = 0; k < 6; ++k) {
            const int start = (ch * 6 + k) * 10'000;
            // A length of 5'005 ms is no multiple of 10, so build rounds these stop times before
            // saving: 65'005 becomes 65'010. The resave then starts from rounded values.
            many += std::string(k ? "," : "") + "[" + std::to_string(start) + "," +
                    std::to_string(start + 5'005) + "]";
        }
        many += "]}";
    }
    many += "]}";
    for (const fs::path& file : {Build(kTwoChannels, "two.kdx"), Build(many, "many.kdx"),
                                 Build(R"({"experiment_time_ms": 0})", "empty.kdx")}) {
        const fs::path copy = dir / "copy.kdx";
        const CliResult r = Run({"resave", file, copy});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadFileText(copy), ReadFileText(file)) << file;
    }
    // The 18 bytes are 8 at the front, 4 for the experiment time and three 2-byte counts
    // (intervals, events, image length), the layout CheckSaysWhenTheDownloadImageIsNotUsable
    // writes by hand.
    EXPECT_EQ(fs::file_size(dir / "empty.kdx"), 18u + 482u);  // the Apply compiled an empty image
}

// The line holds two event counts, one from the experiment and one read out of the image. They
// agree at 6, two for each of the 3 intervals. The text is searched for, not compared whole,
// because the line begins with the file's name.
TEST_F(CliTest, Check) {
    const CliResult r = Run({"check", Build(kTwoChannels)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("experiment time 00:01:00.00 (60000 ms), 3 intervals, 6 events, "
                         "download image ok (6 events)"),
              std::string::npos)
        << r.out;
}

// A mistake in the command line or an input file gives exit code 2 and a single line on standard
// error. Code 1 is kept for failures in the work itself, such as a full disk.
TEST_F(CliTest, BadInputExitsWithTwoAndOneLine) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* says;
    };
    // This file exists and can be read, so the unknown option is the mistake in one case, and in
    // another the file's content is. The local name hides the json type alias inside this test.
    const std::string json = Write("e.json", kTwoChannels);
    const Case cases[] = {
        {"no command", {}, "no command"},
        {"unknown command", {"frobnicate"}, "unknown command"},
        {"missing argument", {"dump"}, "dump: FILE is required"},
        {"unknown option", {"check", "--colour", json}, "check: "},
        {"missing file", {"check", (dir / "none.kdx").string()}, "No such file"},
        {"not an experiment", {"dump", json}, "Not an experiment file"},
    };
    for (const Case& c : cases) {
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.what;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
        // One newline means the message is complete and that no usage text or second error follows
        // it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
    }
}

// The JSON input is held to the rules of the setup form. A refusal must name the channel and
// interval, and must leave no output file behind.
TEST_F(CliTest, BuildRefusesWhatTheFormWouldNot) {
    struct Case {
        const char* what;
        std::string json;
        const char* says;
    };
    // Puts channel objects into a 60 s experiment. The text may hold several objects with commas
    // between them, as the case of a channel listed twice does.
    auto one = [](const std::string& channel) {
        return R"({"experiment_time_ms": 60000, "channels": [)" + channel + "]}";
    };
    // The 49 intervals run from [0, 500] to [48000, 48500]. They are valid, apart from each other
    // and within 60 s, so their number is the one thing left to refuse.
    std::string fortyNine = R"({"channel": 1, "intervals": [)";
    for (int i = 0; i < 49; ++i) {
        fortyNine += (i ? ",[" : "[") + std::to_string(i * 1'000) + "," + std::to_string(i * 1'000 + 500) + "]";
    }
    fortyNine += "]}";
    // Messages number intervals as the input lists them, not as sorted: of [5000, 6000] and [1000,
    // 5500] the first is said to start before interval 2 ends. Lengths are judged after rounding
    // to 10 ms, so 1001 to 1004 becomes 1000 to 1000 and has zero length. The latest time is
    // 23:59:59.99, or 86'399'990 ms, and the case uses one more. In the syntax error, column 14 is
    // the bracket found where a colon belongs.
    const Case cases[] = {
        {"syntax error, line and column", "{\"experiment_time_ms\": 1000,\n  \"channels\" []}",
         "bad.json is not valid JSON: line 2, column 14: syntax error"},
        {"a number no double holds", one(R"({"channel": 1, "intervals": [[0, 1e400]]})"),
         "bad.json is not valid JSON: number overflow parsing '1e400'"},
        {"unknown key at the top", R"({"experiment_time_ms": 1000, "channels": [], "colour": 1})",
         "unknown key \"colour\""},
        {"unknown key in a channel", one(R"({"channel": 2, "intervals": [], "colour": 1})"),
         "channel 2: unknown key \"colour\""},
        {"unknown key in a dumped interval",
         R"({"experiment_time_ms": 1000, "intervals": [{"channel": 1, "start_ms": 0, "stop_ms": 10, "x": 1}]})",
         "channel 1, interval 1: unknown key \"x\""},
        {"both forms", R"({"experiment_time_ms": 1000, "channels": [], "intervals": []})", "unknown key \"intervals\""},
        {"channel listed twice", one(R"({"channel": 2, "intervals": []}, {"channel": 2, "intervals": []})"),
         "channel 2 is listed twice"},
        {"no intervals", one(R"({"channel": 4, "drug": "KCl"})"), "channel 4: \"intervals\" is missing"},
        {"channel 0", one(R"({"channel": 0, "intervals": []})"), "channel 0: channel must be 1 to 8"},
        {"channel 9", one(R"({"channel": 9, "intervals": []})"), "channel 9: channel must be 1 to 8"},
        {"fraction of a millisecond", one(R"({"channel": 1, "intervals": [[1000.5, 2000]]})"),
         "channel 1, interval 1: start_ms must be a whole number of milliseconds, not 1000.5"},
        {"time as text", one(R"({"channel": 1, "intervals": [[0, "2000"]]})"),
         "channel 1, interval 1: stop_ms must be a whole number of milliseconds"},
        {"beyond 23:59:59.99", R"({"experiment_time_ms": 86399991, "channels": []})",
         "experiment_time_ms 86399991 is out of range"},
        {"negative", one(R"({"channel": 1, "intervals": [[-20, 2000]]})"), "start_ms -20 is out of range"},
        {"overlap", one(R"({"channel": 1, "intervals": [[1000, 3000], [2000, 4000]]})"),
         "illegal data! (channel 1, interval 2: starts before interval 1 ends)"},
        {"overlap found after sorting", one(R"({"channel": 6, "intervals": [[5000, 6000], [1000, 5500]]})"),
         "illegal data! (channel 6, interval 1: starts before interval 2 ends)"},
        {"past the experiment time", one(R"({"channel": 3, "intervals": [[1000, 60010]]})"),
         "illegal data! (channel 3, interval 1: ends after the experiment time)"},
        {"zero length", one(R"({"channel": 2, "intervals": [[1000, 1000]]})"),
         "illegal data! (channel 2, interval 1: zero length)"},
        {"zero length once rounded", one(R"({"channel": 2, "intervals": [[1001, 1004]]})"),
         "illegal data! (channel 2, interval 1: zero length)"},
        {"backwards", one(R"({"channel": 5, "intervals": [[2000, 1000]]})"),
         "illegal data! (channel 5, interval 1: ends before it starts)"},
        {"more than 48 intervals", one(fortyNine),
         "Perfusion degree already maximum! (channel 1: 49 intervals make 49 in the experiment, more than 48)"},
    };
    for (const Case& c : cases) {
        const CliResult r = Run({"build", Write("bad.json", c.json), (dir / "x.kdx").string()});
        EXPECT_EQ(r.exitCode, 2) << c.what;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
        // The cases share one output path. None of them may create it, or the cases after it would
        // fail here as well.
        EXPECT_FALSE(fs::exists(dir / "x.kdx")) << c.what;
    }
}

// Values the file format cannot hold exactly are changed with a warning, and the build still
// succeeds.
TEST_F(CliTest, BuildWarnsOfWhatTheFileFormatChanges) {
    // 23 ASCII bytes and a two-byte letter: the letter would end at byte 25.
    const std::string longName = std::string(23, 'a') + "\u00ef" + "z";
    // Times go to the nearest 10 ms with halves upwards: 1004 becomes 1000, 2005 becomes 2010 and
    // 60005 becomes 60010. The drug name is 26 bytes long, so it has to be cut as well.
    const CliResult r = Run({"build", Write("w.json", R"({"experiment_time_ms": 60005, "channels": [
        {"channel": 1, "drug": ")" + longName + R"(", "intervals": [[1004, 2005]]}]})"), (dir / "w.kdx").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("warning: experiment_time_ms 60005 ms taken as 60010 ms"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("warning: channel 1, interval 1: start_ms 1004 ms taken as 1000 ms"), std::string::npos);
    EXPECT_NE(r.err.find("warning: channel 1, interval 1: stop_ms 2005 ms taken as 2010 ms"), std::string::npos);
    EXPECT_NE(r.err.find("warning: channel 1: drug"), std::string::npos) << r.err;
    // Three rounded times and one shortened name: four warnings of one line each and nothing else
    // on standard error.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 4) << r.err;

    const json dump = json::parse(Run({"dump", dir / "w.kdx"}).out);
    EXPECT_EQ(dump["experiment_time_ms"], 60'010);
    EXPECT_EQ(dump["intervals"][0]["start_ms"], 1'000);
    EXPECT_EQ(dump["intervals"][0]["stop_ms"], 2'010);
    EXPECT_EQ(dump["intervals"][0]["drug"], std::string(23, 'a'));  // cut before the letter, not inside it
}

// What dump prints, build reads back into the same experiment.
TEST_F(CliTest, DumpBuildDumpIsTheIdentity) {
    // The order is turned round twice: channels run from 8 down to 1, and each lists its later
    // interval first, for channel 8 480'000 to 485'010 ms ahead of 1'000 to 1'020. The early
    // interval is the same on all eight channels, so several valves change at one moment.
    std::string many = R"({"experiment_time_ms": 3600000, "channels": [)";
    for (int ch = 8; ch >= 1; --ch) {
        many += std::string(ch < 8 ? "," : "") + R"({"channel": )" + std::to_string(ch) + R"(, "drug": "drug )" +
                std::to_string(ch) + R"(", "intervals": [[)" + std::to_string(ch * 60'000) + "," +
                std::to_string(ch * 60'000 + 5'010) + "],[1000, 1020]]}";
    }
    many += "]}";
    // Drug bytes that are no UTF-8 come back through drug_hex.
    const fs::path foreign = dir / "foreign.kdx";
    // This is the form dump prints, a flat list of intervals, not the form grouped by channel. The
    // bytes 4e 61 ef 76 65 are no UTF-8 because ef would need continuation bytes after it. The
    // time_stamp is set so that a value other than 0 makes the round trip too.
    ASSERT_EQ(Run({"build", Write("foreign.json", R"({"time_stamp": 1700000000, "experiment_time_ms": 60000,
        "intervals": [{"channel": 2, "start_ms": 0, "stop_ms": 500, "drug_hex": "4e61ef7665"}]})"), foreign}).exitCode, 0);

    for (const fs::path& file : {Build(kTwoChannels, "two.kdx"), Build(many, "many.kdx"),
                                 Build(R"({"experiment_time_ms": 0})", "empty.kdx"), foreign}) {
        const CliResult first = Run({"dump", file});
        ASSERT_EQ(first.exitCode, 0) << first.err;
        // A pipeline's exit status is that of its last command, so a build failing in the middle
        // would show mainly in the comparison of the two dumps.
        const CliResult again = Shell("\"$CLI\" dump '" + file.string() + "' | \"$CLI\" build - - | \"$CLI\" dump -");
        EXPECT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(again.out, first.out) << file;
        EXPECT_EQ(again.err, "") << file;
    }
    EXPECT_EQ(json::parse(Run({"dump", foreign}).out)["intervals"][0]["drug_hex"], "4e61ef7665");
}

// A dump repeats itself: fractions, events and image all follow from the intervals. Build
// recomputes them and refuses a dump whose parts disagree, where it could otherwise save something
// other than what the dump shows.
TEST_F(CliTest, BuildRefusesADumpTheFormCannotMake) {
    const json dump = json::parse(Run({"dump", Build(kTwoChannels)}).out);
    struct Case {
        const char* what;
        std::function<void(json&)> change;
        const char* says;
    };
    // Each change breaks one relation. The first start is 1000/60000, about 0.0167, not 0.02. For
    // the second drug the text is erased along with the new bytes, or the check of drug against
    // drug_hex would be the one to answer. The swap puts channel 1 between channel 3's two
    // intervals. The first event opens channel 1 alone, state 1, while 3 would open channel 2 with
    // it.
    const Case cases[] = {
        {"a fraction drawn with the mouse", [](json& d) { d["intervals"][0]["f_start"] = 0.02; },
         "channel 1, interval 1: f_start 0.02 is not what the setup form makes"},
        {"two drugs on a channel", [](json& d) { d["intervals"][2]["drug_hex"] = "4b"; d["intervals"][2].erase("drug"); },
         "channel 3, interval 2: drug \"K\" differs from interval 1's"},
        {"a channel's intervals apart",
         [](json& d) { std::swap(d["intervals"][0], d["intervals"][1]); },
         "cannot be rebuilt in this place"},
        {"events of another experiment", [](json& d) { d["events"][0]["state"] = 3; },
         "events: not those the intervals compile to"},
        {"an image of another experiment", [](json& d) { d["download_image"]["check_byte"] = 0; },
         "download_image: not the one the intervals compile to"},
        {"drug text and bytes apart", [](json& d) { d["intervals"][0]["drug"] = "NaCl"; },
         "drug and drug_hex disagree"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one change from reaching the next.
        json changed = dump;
        c.change(changed);
        const CliResult r = Run({"build", Write("d.json", changed.dump()), (dir / "x.kdx").string()});
        EXPECT_EQ(r.exitCode, 2) << c.what;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
        EXPECT_FALSE(fs::exists(dir / "x.kdx")) << c.what;
    }
}

// On Linux a write to /dev/full fails with "No space left on device". Output may wait in a buffer
// until it is flushed, so the tool has to check the flush too before it reports success.
TEST_F(CliTest, OutputThatCannotBeWrittenFails) {
    const fs::path file = Build(kTwoChannels);
    const std::string json = Write("e.json", kTwoChannels);
    struct Case {
        const char* what;
        // A line for the shell, since the redirections need one.
        std::string line;
    };
    const Case cases[] = {
        {"dump to a full disk", "\"$CLI\" dump '" + file.string() + "' > /dev/full"},
        {"check to a full disk", "\"$CLI\" check '" + file.string() + "' > /dev/full"},
        {"--help to a full disk", "\"$CLI\" --help > /dev/full"},
        {"build saving to a full disk", "\"$CLI\" build '" + json + "' /dev/full"},
        {"build to standard output on a full disk", "\"$CLI\" build '" + json + "' - > /dev/full"},
        {"resave saving to a full disk", "\"$CLI\" resave '" + file.string() + "' /dev/full"},
    };
    for (const Case& c : cases) {
        const CliResult r = Shell(c.line);
        // The input was good and the writing failed, hence 1 and not 2.
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << c.what << ": " << r.err;
    }
    // Some of the cases name the device as the file to save to. It must still be a device
    // afterwards, not removed or replaced by an ordinary file.
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// A dash stands for standard input or standard output. Results must match those with named files,
// down to the byte for the binary experiment file.
TEST_F(CliTest, StandardStreamsForFiles) {
    const fs::path file = Build(kTwoChannels);
    const std::string expected = Run({"dump", file}).out;
    const CliResult fromStdin = Shell("\"$CLI\" dump - < '" + file.string() + "'");
    EXPECT_EQ(fromStdin.out, expected) << fromStdin.err;
    const CliResult check = Shell("\"$CLI\" check - < '" + file.string() + "'");
    // The dash also takes the file name's place at the start of the line.
    EXPECT_NE(check.out.find("-: experiment time 00:01:00.00"), std::string::npos) << check.err;
    const CliResult resaved = Shell("\"$CLI\" resave - - < '" + file.string() + "'");
    EXPECT_EQ(resaved.exitCode, 0) << resaved.err;
    EXPECT_EQ(resaved.out, ReadFileText(file));
    const CliResult built = Shell("\"$CLI\" build - - < '" + Write("e.json", kTwoChannels).string() + "'");
    EXPECT_EQ(built.out, ReadFileText(file));
}

// A damaged image is reported but is no error: the exit code stays 0, because a download does not
// use the stored image.
TEST_F(CliTest, CheckSaysWhenTheDownloadImageIsNotUsable) {
    ByteBuilder b;
    // An experiment written by hand: 8 zero bytes, the time of 60'000 ms, no intervals, no events,
    // then an image length of 3 with its three bytes.
    b.zeros(8).i32(60'000).u16(0).u16(0).u16(3).raw({1, 2, 3});
    std::string tooMany = ReadFileText(Build(kTwoChannels));
    // The image ends the file, and its event count is the last byte but one. 97 is one more than
    // the 96 events that 48 intervals can make.
    tooMany[tooMany.size() - 2] = char(97);  // the image's event count
    struct Case {
        fs::path file;
        const char* says;
    };
    const Case cases[] = {
        {Write("short.kdx", std::string(b.bytes.begin(), b.bytes.end())),
         "download image not usable: 3 bytes, shorter than 482 (a download compiles the experiment afresh)"},
        {Write("many.kdx", tooMany),
         "download image not usable: it counts 97 events, more than 96 (a download compiles the experiment afresh)"},
    };
    for (const Case& c : cases) {
        const CliResult r = Run({"check", c.file});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
}

// Drug names in a file may be bytes that are no UTF-8. The dump shows them read as Latin-1, where
// EF is the letter that UTF-8 writes as C3 AF, and gives the untouched bytes in drug_hex.
TEST_F(CliTest, DumpShowsForeignNamesAsLatin1) {
    ByteBuilder b;
    // The hex escape in the name ends at EF because v is no hex digit. The last u16 is the image
    // length: 0 is accepted when reading, but such an image fails its check.
    b.zeros(8).i32(60'000).u16(1).newClass("CUnit").unit(3, 0, 10, 0, 0, "Na\xEFve").u16(0).u16(0);
    const fs::path file = Write("foreign.kdx", std::string(b.bytes.begin(), b.bytes.end()));
    const CliResult r = Run({"dump", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json dump = json::parse(r.out);
    EXPECT_EQ(dump["intervals"][0]["drug"], "Na\xC3\xAFve");
    EXPECT_EQ(dump["intervals"][0]["drug_hex"], "4e61ef7665");
    EXPECT_EQ(dump["download_image"]["length"], 0);
    EXPECT_EQ(dump["download_image"]["check_ok"], false);
}

// Each command has to explain itself and also be listed in the general help, so a new command
// belongs in this list.
TEST_F(CliTest, HelpOnEveryCommandAndVersion) {
    for (const char* command : {"dump", "build", "resave", "check", "devices", "mode", "download",
                                "offline-run", "run", "watch"}) {
        const CliResult r = Run({command, "--help"});
        EXPECT_EQ(r.exitCode, 0) << command;
        EXPECT_NE(r.out.find(std::string("Usage: vantor4-cli ") + command), std::string::npos) << r.out;
        EXPECT_NE(Run({"--help"}).out.find(command), std::string::npos) << command;
    }
    EXPECT_NE(Run({"build", "--help"}).out.find("EXPERIMENT.json OUT"), std::string::npos);
    const CliResult version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The version is the one given to this test by the build, alone on its line, so that scripts
    // can read it.
    EXPECT_EQ(version.out, std::string(VANTOR4_VERSION) + "\n");
}

// --device is taken before and after the command, in both spellings, and
// over $VANTOR4_DEVICE.
TEST_F(CliTest, DeviceOptionAnywhere) {
    // Nothing listens on this socket. The refusal names the device that was tried, which shows
    // which setting won without any controller.
    const std::string device = "emulator:" + (dir / "nobody.sock").string();
    const std::vector<std::vector<std::string>> lines = {
        {"--device=" + device, "mode", "online"},
        {"--device", device, "mode", "online"},
        {"mode", "online", "--device=" + device},
        {"mode", "--device", device, "online"},
    };
    for (const auto& args : lines) {
        // Had the environment variable been preferred, the message would name "elsewhere".
        const CliResult r = Run(args, "VANTOR4_DEVICE=emulator:elsewhere");
        EXPECT_EQ(r.exitCode, 2) << args[0];
        EXPECT_EQ(r.err, "vantor4-cli: Can't connect to Vantor-4! (device " + device + ")\n") << args[0];
    }
}

// Reads lines until one contains text; false after the timeout.
TEST_F(CliTest, ControllerCommandsThroughTheEmulator) {
    const std::string socket = (dir / "emu.sock").string();
    // The emulator starts with its selector at 3, which watch below reports as offline; 4 is
    // reported as online.
    ChildProcess emu({VANTOR4_EMU, "--socket", socket, "--log", (dir / "emu.log").string(), "--mode", "3"});
    // The socket is there once this line has been printed. A command started earlier could find
    // nobody to connect to.
    ASSERT_TRUE(emu.SaysLine("listening on"));
    const std::string device = "emulator:" + socket;

    CliResult r = Run({"mode", "online", "--device", device});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "online mode selected\n");
    // No --device here: the variable alone names the controller.
    r = Run({"devices"}, "VANTOR4_DEVICE=" + device);
    EXPECT_NE(r.out.find("270F:0458  Vantor-4"), std::string::npos) << r.out;
    r = Run({"offline-run", "--device", device});
    EXPECT_EQ(r.exitCode, 0) << r.err;

    ChildProcess watch({VANTOR4_CLI, "watch", "--device", device});
    // The selector still stands at offline although "mode online" was sent before. The command did
    // not move it, and watch reports the selector as it stands when it starts.
    EXPECT_TRUE(watch.SaysLine("selector: offline"));
    emu.WriteLine("run");
    EXPECT_TRUE(watch.SaysLine("run requested"));
    emu.WriteLine("mode 4");
    EXPECT_TRUE(watch.SaysLine("selector: online"));
    // Ctrl+C is the normal way to end watch, so it exits with 0.
    watch.Signal(SIGINT);
    EXPECT_EQ(watch.Wait(), 0);

    emu.WriteLine("quit");  // its log is complete once it has gone
    ASSERT_EQ(emu.Wait(), 0);
    std::vector<std::string> data;
    // An error the emulator logged with a report is joined to the report's bytes. The refused
    // start therefore reads "00800000" with the refusal's text straight after it.
    for (const auto& e : OutputReports(ReadEmulatorLog(dir / "emu.log"))) data.push_back(e.data + e.error);
    // The off-line start has no program to start: the emulator refuses it and says so.
    ASSERT_EQ(data.size(), 4u);
    // A single "mode online" sends its report twice; the run in RunsAnExperimentOnline shows the
    // same doubling.
    EXPECT_EQ(data[0], "00880000");
    EXPECT_EQ(data[1], "00880000");
    EXPECT_EQ(data[2], "00800000off-line start without a downloaded program");
}

// A controller is used by one program at a time: a second is refused at
// connect and told which process holds it.
TEST_F(CliTest, AControllerInUseIsRefusedNamingItsHolder) {
    const std::string socket = (dir / "emu.sock").string();
    ChildProcess emu({VANTOR4_EMU, "--socket", socket});
    ASSERT_TRUE(emu.SaysLine("listening on"));
    const std::string device = "emulator:" + socket;
    {
        CSocketBackend backend(socket);
        // The controller is held for as long as this object lives, so it has to stay in scope
        // while the command runs. The end of the block frees the controller for watch.
        const HidOpened held = backend.Open(socket);  // this test holds it
        ASSERT_TRUE(held.device);
        const CliResult r = Run({"mode", "online", "--device", device});
        EXPECT_EQ(r.exitCode, 2);
        // The holder is this test program, so the process number in the message is known exactly.
        EXPECT_NE(r.err.find("Vantor-4 is in use by another program (process " + std::to_string(::getpid()) + ")"),
                  std::string::npos)
            << r.err;
    }
    ChildProcess watch({VANTOR4_CLI, "watch", "--device", device});  // another vantor4-cli holds it
    // The first selector line proves that watch has connected. Without this wait the run below
    // could get to the controller first.
    ASSERT_TRUE(watch.SaysLine("selector:"));
    const CliResult r = Run({"run", Build(kTwoChannels), "--device", device});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("Vantor-4 is in use by another program (process "), std::string::npos) << r.err;
    watch.Signal(SIGINT);
    EXPECT_EQ(watch.Wait(), 0);
}

// The commands that need a controller fail alike, with one fixed message that names the device.
TEST_F(CliTest, NoControllerExitsWithTwo) {
    const std::string device = "emulator:" + (dir / "nobody.sock").string();
    for (const char* command : {"mode", "offline-run", "watch"}) {
        std::vector<std::string> args = {command, "--device", device};
        // Mode needs its argument, or it would be refused for that before trying to connect. The
        // result is "mode manual --device ...".
        if (std::string(command) == "mode") args.insert(args.begin() + 1, "manual");
        const CliResult r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << command;
        EXPECT_EQ(r.err, "vantor4-cli: Can't connect to Vantor-4! (device " + device + ")\n") << command;
    }
    // A device name that is not understood gets a message of its own, different from that of a
    // failed connection.
    const CliResult r = Run({"mode", "manual", "--device", "usb"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("unknown device"), std::string::npos);
}

// A whole run of one second against the emulator, checked by the exact sequence of reports the
// controller received.
TEST_F(CliTest, RunsAnExperimentOnline) {
    const std::string socket = (dir / "emu.sock").string();
    ChildProcess emu({VANTOR4_EMU, "--socket", socket, "--log", (dir / "emu.log").string()});
    ASSERT_TRUE(emu.SaysLine("listening on"));
    const fs::path file = Build(R"({"experiment_time_ms": 1000, "channels": [
        {"channel": 2, "intervals": [[0, 400]]}, {"channel": 5, "intervals": [[200, 1000]]}]})");

    const CliResult r = Run({"run", file, "--device", "emulator:" + socket});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("elapsed 00:00:01"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("run over"), std::string::npos) << r.out;

    emu.WriteLine("quit");  // its log is complete once it has gone
    ASSERT_EQ(emu.Wait(), 0);
    const std::vector<std::string> sent = ReportData(dir / "emu.log");
    // Channel 2 is bit 0x02 and channel 5 is 0x10. The events give 02 at 0 ms, 12 at 200 with both
    // open, 10 at 400 when channel 2 closes and 00 at 1'000. Each state report has a 00f00000
    // before it, and 00840000 ends the run.
    const std::vector<std::string> expected = {
        "00870000", "00870000", "00880000", "00880000",  // Manual on opening, then On-line
        "00f00000", "0080cc02",                          // the plan's state at the run's start
        "00f00000", "0080cc02", "00f00000", "0080cc12", "00f00000", "0080cc10",
        "00f00000", "0080cc00", "00840000"};
    EXPECT_EQ(sent, expected);
}

// Ctrl+C ends a run in an orderly way: the tool tells how long it ran and which valves are open,
// sends the run-end report and exits with 0.
TEST_F(CliTest, InterruptStopsTheRun) {
    const std::string socket = (dir / "emu.sock").string();
    ChildProcess emu({VANTOR4_EMU, "--socket", socket, "--log", (dir / "emu.log").string()});
    ASSERT_TRUE(emu.SaysLine("listening on"));
    const fs::path file = Build(R"({"experiment_time_ms": 60000, "channels": [
        {"channel": 1, "intervals": [[0, 30000]]}]})");

    ChildProcess run({VANTOR4_CLI, "run", file.string(), "--device", "emulator:" + socket});
    ASSERT_TRUE(run.SaysLine("running"));
    ASSERT_TRUE(run.SaysLine("elapsed 00:00:01"));  // channel 1's valve is open by now
    run.Signal(SIGINT);
    std::optional<std::string> line;
    // Lines of elapsed time may still come before the one looked for, so they are skipped. The
    // loop also ends when no line arrives within 5 s, and the assertion after it then fails.
    while ((line = run.ReadLine(5'000)) && line->find("run stopped") == std::string::npos) {
    }
    ASSERT_TRUE(line);
    // "run stopped after HH:MM:SS.cc of 00:01:00.00; valves open: 1": the time run, not the whole time.
    const std::string prefix = "run stopped after ";
    ASSERT_EQ(line->rfind(prefix, 0), 0u) << *line;
    // HH:MM:SS.cc takes 11 characters. The result is in milliseconds.
    const int ran = ParseTime(line->substr(prefix.size(), 11));
    EXPECT_GE(ran, 1'000) << *line;
    // The interval lasts until 30'000 ms. An earlier stop leaves valve 1 open, as the rest of the
    // line says.
    EXPECT_LT(ran, 30'000) << *line;
    EXPECT_EQ(line->substr(prefix.size() + 11), " of 00:01:00.00; valves open: 1");
    EXPECT_EQ(run.Wait(), 0);
    emu.WriteLine("quit");  // its log is complete once it has gone
    ASSERT_EQ(emu.Wait(), 0);
    const auto reports = OutputReports(ReadEmulatorLog(dir / "emu.log"));
    ASSERT_FALSE(reports.empty());
    // The run-end report is the last one: without --on-stop no state follows it and the valve
    // stays as it was.
    EXPECT_EQ(reports.back().data, "00840000");
}

// A stopped run: its record, in the records folder and in --record's file,
// and the valves left as --on-stop says after the run-end report.
TEST_F(CliTest, RunRecordAndTheValvesAfterAStop) {
    const std::string socket = (dir / "emu.sock").string();
    ChildProcess emu({VANTOR4_EMU, "--socket", socket, "--log", (dir / "emu.log").string()});
    ASSERT_TRUE(emu.SaysLine("listening on"));
    const fs::path file = Build(R"({"experiment_time_ms": 60000, "channels": [
        {"channel": 1, "intervals": [[0, 30000]]}]})");
    const fs::path record = dir / "run.csv";

    // XDG_DATA_HOME moves the records folder into the test's own directory, so the user's records
    // are left alone and the folder holds this run only.
    ChildProcess run({VANTOR4_CLI, "run", file.string(), "--device", "emulator:" + socket, "--record",
                      record.string(), "--on-stop", "channel:2"},
                     {"XDG_DATA_HOME=" + (dir / "data").string()});
    ASSERT_TRUE(run.SaysLine("elapsed 00:00:01"));
    run.Signal(SIGINT);
    EXPECT_TRUE(run.SaysLine("run stopped"));
    EXPECT_EQ(run.Wait(), 0);
    emu.WriteLine("quit");
    ASSERT_EQ(emu.Wait(), 0);

    const std::vector<std::string> sent = ReportData(dir / "emu.log");
    ASSERT_GE(sent.size(), 3u);
    // The end of the run comes first and the chosen state after it, as 0080cc02 for channel 2. In
    // the other order the run's own states could still follow the chosen one.
    EXPECT_EQ(std::vector<std::string>(sent.end() - 3, sent.end()),
              (std::vector<std::string>{"00840000", "00f00000", "0080cc02"}));
    const RunRecordContents contents = ReadRunRecord(record);
    ASSERT_EQ(contents.ends.size(), 1u);
    EXPECT_EQ(contents.ends[0].detail, "stopped");
    std::vector<int> states;
    for (const auto& line : contents.states) states.push_back(line.state);
    EXPECT_EQ(states, (std::vector<int>{0x01, 0x01, 0x02}));  // the run's start, the event at 0, after the stop
    EXPECT_EQ(contents.header.at("experiment"), file.string());
    EXPECT_EQ(contents.header.at("unsaved_changes"), "no") << "the file holds what ran";

    std::vector<fs::path> inFolder;
    for (const auto& entry : fs::directory_iterator(dir / "data" / "vantor4" / "runs")) inFolder.push_back(entry);
    ASSERT_EQ(inFolder.size(), 1u);
    // Both places receive the same record, byte for byte.
    EXPECT_EQ(ReadFileText(inFolder[0]), ReadFileText(record));
}

// Killed mid-run, the tool leaves a record readable up to its last line.
TEST_F(CliTest, RecordOfAKilledRunIsReadable) {
    const std::string socket = (dir / "emu.sock").string();
    ChildProcess emu({VANTOR4_EMU, "--socket", socket});
    ASSERT_TRUE(emu.SaysLine("listening on"));
    // The events at 0, 500 and 700 ms are over when one second has elapsed, and the next is at 30
    // s. The kill therefore falls in a quiet stretch and the expected record is exact.
    const fs::path file = Build(R"({"experiment_time_ms": 60000, "channels": [
        {"channel": 1, "intervals": [[0, 500], [700, 30000]]}]})");
    const fs::path record = dir / "run.csv";

    ChildProcess run({VANTOR4_CLI, "run", file.string(), "--device", "emulator:" + socket, "--record",
                      record.string()});
    ASSERT_TRUE(run.SaysLine("elapsed 00:00:01"));
    // SIGKILL cannot be caught, so nothing is flushed on the way out. What the record holds must
    // have been handed to the system line by line during the run.
    run.Signal(SIGKILL);
    EXPECT_EQ(run.Wait(), -1);

    const RunRecordContents contents = ReadRunRecord(record);
    EXPECT_TRUE(contents.header.count("monotonic_start"));
    std::vector<int> states;
    for (const auto& line : contents.states) states.push_back(line.state);
    EXPECT_EQ(states, (std::vector<int>{0x01, 0x01, 0x00, 0x01}));  // the run's start, every event up to 700 ms
    // A missing end line is how a reader knows that the run was cut off.
    EXPECT_TRUE(contents.ends.empty());
}

// The disk fills at the record's end line (the file size limit, lowered to
// the record's size once all before the end is written, fails the next
// write as a full disk does): the tool says so and exits 1.
TEST_F(CliTest, ARecordWhoseDiskFillsAtTheEndLineFailsTheRun) {
    const std::string socket = (dir / "emu.sock").string();
    ChildProcess emu({VANTOR4_EMU, "--socket", socket});
    ASSERT_TRUE(emu.SaysLine("listening on"));
    const fs::path file = Build(R"({"experiment_time_ms": 60000, "channels": [
        {"channel": 1, "intervals": [[0, 30000]]}]})");
    const fs::path record = dir / "run.csv";

    // Ignored, the signal of an exceeded limit leaves the write to fail.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    // An ignored signal stays ignored across fork and exec, so it is set before the child starts
    // and restored in the test straight afterwards. The exec makes the tool take the shell's
    // place, so the process number and signals used below reach the tool itself.
    ChildProcess run({"/bin/sh", "-c",
                      "exec '" + std::string(VANTOR4_CLI) + "' run '" + file.string() + "' --device 'emulator:" +
                          socket + "' --record '" + record.string() + "' 2>&1"});
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(run.SaysLine("elapsed 00:00:01"));
    // Both lines have to be in the file before its size is taken. The next event is at 30 s, so
    // the end line is the next one to be written.
    ASSERT_EQ(ReadRunRecord(record).states.size(), 2u) << "the state before the run and the event at 0";
    // The limit holds for regular files, not pipes, so the tool can still print its messages.
    const rlimit full{fs::file_size(record), fs::file_size(record)};
    ASSERT_EQ(::prlimit(run.Pid(), RLIMIT_FSIZE, &full, nullptr), 0);
    run.Signal(SIGINT);
    EXPECT_TRUE(run.SaysLine("vantor4-cli: the run record is incomplete: "));
    EXPECT_TRUE(run.SaysLine("run stopped"));
    // The run itself stopped as asked, but its record is incomplete, and the exit code has to show
    // that.
    EXPECT_EQ(run.Wait(), 1);
    EXPECT_TRUE(ReadRunRecord(record).ends.empty());
}

TEST_F(CliTest, RunOptionsThatCannotBeFollowedAreRefused) {
    // Channel 9 is beyond the eight channels, "close" is not a choice --on-stop takes, and the
    // folder "missing" is not there. The first list spells out its type because the loop cannot
    // deduce one from bare braces.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--on-stop", "channel:9"}, {"--on-stop", "close"},
          {"--record", (dir / "missing" / "run.csv").string()}}) {
        std::vector<std::string> args = {"run", "--device", "emulator", Build(kTwoChannels).string()};
        args.insert(args.end(), options.begin(), options.end());
        const CliResult r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << options.back();
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // Nothing on standard output: the run was not announced.
        EXPECT_EQ(r.out, "");
    }
}

// A download cut short leaves the controller with part of a program, so the first Ctrl+C only
// warns and a second one soon after it stops the download.
TEST_F(CliTest, CtrlCDuringDownloadWarnsAndOnlyASecondStops) {
    const std::string socket = (dir / "emu.sock").string();
    ChildProcess emu({VANTOR4_EMU, "--socket", socket, "--log", (dir / "emu.log").string()});
    ASSERT_TRUE(emu.SaysLine("listening on"));
    const fs::path file = Build(kTwoChannels);

    // Its standard error (progress and what it says) read as its output.
    ChildProcess download({"/bin/sh", "-c",
                           "exec '" + std::string(VANTOR4_CLI) + "' download '" + file.string() +
                               "' --device 'emulator:" + socket + "' 2>&1"});
    // Waiting for progress places the first Ctrl+C well inside the download.
    ASSERT_TRUE(download.SaysLine("Download: 100/488"));
    download.Signal(SIGINT);
    ASSERT_TRUE(download.SaysLine("the download cannot be interrupted safely: about 1"));
    EXPECT_TRUE(download.SaysLine("Download: 200/488"));  // the first Ctrl+C did not stop it
    // A second one within 2 s stops it; should this machine have taken longer
    // than that for the last hundred reports, the next Ctrl+C is the second.
    bool stopping = false;
    for (int attempt = 0; attempt < 3 && !stopping; ++attempt) {
        download.Signal(SIGINT);
        std::optional<std::string> said;
        // Progress lines are passed over until the tool speaks in its own name. What it says is
        // either the warning again, if the 2 s had run out, or that it is stopping.
        while ((said = download.ReadLine(5'000)) && said->find("vantor4-cli: ") == std::string::npos) {
        }
        ASSERT_TRUE(said);
        stopping = said->find("stopping the download after the current report") != std::string::npos;
    }
    EXPECT_TRUE(stopping);
    EXPECT_TRUE(download.SaysLine("the controller's program is incomplete"));
    // 130 is the shell's convention for an end by Ctrl+C, 128 plus signal number 2. Unlike a
    // stopped run, a stopped download does not count as success.
    EXPECT_EQ(download.Wait(), 130);

    emu.WriteLine("quit");  // its log is complete once it has gone
    ASSERT_EQ(emu.Wait(), 0);
    const auto reports = OutputReports(ReadEmulatorLog(dir / "emu.log"));
    EXPECT_GE(reports.size(), 200u);  // the second Ctrl+C may come right after report 200
    EXPECT_LT(reports.size(), std::size_t(2 + kDownloadReports));
    for (const auto& report : reports) EXPECT_NE(report.data, "00e20000");  // no end report
}
