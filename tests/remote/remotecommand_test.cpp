/*
 * Checks how request text becomes a command. ParseRemoteCommand reads one text command into a verb
 * with its argument or mode; ParseRemoteRequest takes the same text, or a JSON object around it,
 * and adds an optional deadline. Both return a variant that holds the parsed value or a
 * RemoteCommandError, so the loops first assert which of the two came back and then compare its
 * content. Error messages are compared as whole strings, so a new wording in the parser needs the
 * same change in the tables here.
 */
#include "remote/remotecommand.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "device/reports.h"

namespace {

// The defaults, an empty argument and mode -1, are what the tables expect of a command that
// carries neither. A mode command puts its value in mode and leaves the argument empty; open and
// mark do the reverse.
RemoteCommand Command(RemoteVerb verb, std::string argument = {}, int mode = -1) {
    return RemoteCommand{verb, std::move(argument), mode};
}

TEST(RemoteCommandTest, ReadsEachCommandWithItsArgument) {
    struct Case {
        const char* request;
        RemoteCommand expected;
    };
    // Blanks around the request and after the verb go, those inside an argument stay: "mark  cell
    // 3: washout  begins " loses the second space after mark and the one at its end, but keeps
    // both before "begins". A tab may part the verb from its argument too.
    const Case cases[] = {
        {"status", Command(RemoteVerb::Status)},
        {"  run\n", Command(RemoteVerb::Run)},
        {"pause", Command(RemoteVerb::Pause)},
        {"stop\r\n", Command(RemoteVerb::Stop)},
        {"download", Command(RemoteVerb::Download)},
        {"estimate", Command(RemoteVerb::Estimate)},
        {"open /data/rig 2/ACh dose.kdx", Command(RemoteVerb::Open, "/data/rig 2/ACh dose.kdx")},
        {"mark  cell 3: washout  begins ", Command(RemoteVerb::Mark, "cell 3: washout  begins")},
        {"mark µ-opioid 10 µM", Command(RemoteVerb::Mark, "µ-opioid 10 µM")},
        {"mode manual", Command(RemoteVerb::Mode, {}, MODE_MANUAL)},
        {"mode online", Command(RemoteVerb::Mode, {}, MODE_ONLINE)},
        {"mode\toffline", Command(RemoteVerb::Mode, {}, MODE_OFFLINE)},
        {"mark \t washed in\r\n", Command(RemoteVerb::Mark, "washed in")},
        {"mode hostmanual", Command(RemoteVerb::Mode, {}, MODE_HOSTMANUAL)},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseRemoteCommand(c.request);
        // The streamed text is evaluated only when the assertion fails, so taking the error out of
        // the variant cannot throw on a good parse. ASSERT rather than EXPECT, since the std::get
        // below would throw on the wrong alternative.
        ASSERT_TRUE(std::holds_alternative<RemoteCommand>(parsed))
            << c.request << ": " << std::get<RemoteCommandError>(parsed).message;
        EXPECT_EQ(std::get<RemoteCommand>(parsed), c.expected) << c.request;
    }
}

// Used by the text table and the JSON table: a mark follows the same rule whichever way it comes.
const std::string kMarkOnOneLine =
    "mark: the text has control characters (a tab, a line break or another): a mark is one line";

TEST(RemoteCommandTest, RefusesWhatIsNotACommandAndSaysWhy) {
    struct Case {
        std::string request;
        std::string error;
    };
    // The NUL case gives its length, 4, because a plain literal would end at the NUL and read as a
    // good run. A control character within a mark gets the mark's own message, elsewhere the
    // general one. After "mark " a tab is skipped as a blank, but a line break is refused. The
    // last case is 5 bytes of "mark " and 65536 letters, hence 65541.
    const Case cases[] = {
        {"", "empty command"},
        {" \n\t", "empty command"},
        {"launch", "unknown command \"launch\""},
        {"RUN", "unknown command \"RUN\""},
        {std::string(100, 'x'), "unknown command"},
        {"run now", "run takes no argument"},
        {"status all", "status takes no argument"},
        {"open", "open: argument missing"},
        {"open   ", "open: argument missing"},
        {"mark", "mark: argument missing"},
        {"mode", "mode: argument missing"},
        {"mode ttl", "unknown mode \"ttl\": manual, online, offline or hostmanual"},
        {"mode Online", "unknown mode \"Online\": manual, online, offline or hostmanual"},
        {"mark \xff\xfe", "command is not UTF-8 text"},
        {std::string("run\0", 4), "command has control characters"},
        {"mark a\x1b[2Jb", kMarkOnOneLine},
        {"mark cells\twashed", kMarkOnOneLine},
        {"mark washed\r\nrun 2\n", kMarkOnOneLine},
        {"mark \nwashed", kMarkOnOneLine},
        {"open /data/a\nb.kdx", "command has control characters"},
        {"sta\ttus\x01", "command has control characters"},
        {"mark " + std::string(kMaxRemoteCommandBytes, 'a'),
         "command too long: 65541 bytes, at most 65536"},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseRemoteCommand(c.request);
        // Only the first 40 characters are printed on failure, as one case is longer than 64 KiB.
        ASSERT_TRUE(std::holds_alternative<RemoteCommandError>(parsed)) << c.request.substr(0, 40);
        EXPECT_EQ(std::get<RemoteCommandError>(parsed).message, c.error) << c.request.substr(0, 40);
    }
    // The longest request taken is exactly the limit.
    const std::string longest = "mark " + std::string(kMaxRemoteCommandBytes - 5, 'a');
    // The limit counts the verb as well: 5 bytes of "mark " and 65531 letters make 65536.
    EXPECT_TRUE(std::holds_alternative<RemoteCommand>(ParseRemoteCommand(longest)));
}

// A request is a text command or a JSON object that carries one with the
// client's time; a malformed object is refused with the reason.
TEST(RemoteCommandTest, ReadsRequestsAsTextOrAsJsonObjects) {
    using std::chrono::milliseconds;
    struct Taken {
        std::string request;
        RemoteCommand command;
        std::optional<milliseconds> deadline;
    };
    const Taken taken[] = {
        {"open /x.kdx\n", Command(RemoteVerb::Open, "/x.kdx"), std::nullopt},
        {R"({"command": "open /x.kdx", "deadline_ms": 5000})", Command(RemoteVerb::Open, "/x.kdx"), milliseconds(5000)},
        {R"( {"deadline_ms": 1, "command": "run"} )", Command(RemoteVerb::Run), milliseconds(1)},
        {R"({"command": "mark caf\u00e9"})", Command(RemoteVerb::Mark, "café"), std::nullopt},
        {R"({"command": "status", "deadline_ms": 86400000})", Command(RemoteVerb::Status), milliseconds(86400000)},
    };
    for (const Taken& t : taken) {
        const auto parsed = ParseRemoteRequest(t.request);
        ASSERT_TRUE(std::holds_alternative<RemoteRequest>(parsed))
            << t.request << ": " << std::get<RemoteCommandError>(parsed).message;
        EXPECT_EQ(std::get<RemoteRequest>(parsed).command, t.command) << t.request;
        EXPECT_EQ(std::get<RemoteRequest>(parsed).deadline, t.deadline) << t.request;
    }

    const std::string badDeadline = "\"deadline_ms\" must be a positive integer of at most 86400000";
    struct Refusal {
        std::string request;
        std::string error;
    };
    // The first request ends after 19 bytes, as the closing parenthesis belongs to the raw string,
    // so the error at byte 20 is the end of the input. 18446744073709551615 is the largest
    // unsigned 64-bit value and would turn into -1 in a signed one. The escaped \n becomes a real
    // line break before the mark is checked. The row with \xff is an ordinary literal, so that the
    // bad byte itself is in the request.
    const Refusal refused[] = {
        {R"({"command": "run", )", "request is not valid JSON: error at byte 20"},
        {R"({"deadline_ms": 100})", "\"command\" must be a text command"},
        {R"({"command": ["run"]})", "\"command\" must be a text command"},
        {R"({"command": "run", "deadline_ms": 0})", badDeadline},
        {R"({"command": "run", "deadline_ms": -5})", badDeadline},
        {R"({"command": "run", "deadline_ms": 2.5})", badDeadline},
        {R"({"command": "run", "deadline_ms": "5000"})", badDeadline},
        {R"({"command": "run", "deadline_ms": 86400001})", badDeadline},
        {R"({"command": "run", "deadline_ms": 18446744073709551615})", badDeadline},
        {R"({"command": "run", "deadline": 5000})",
         "unknown key \"deadline\" in the request: \"command\" and \"deadline_ms\" only"},
        {R"({"command": "mark a\nb"})", kMarkOnOneLine},
        {R"({"command": "launch"})", "unknown command \"launch\""},
        {"{\"command\": \"mark \xff\"}", "command is not UTF-8 text"},
        {std::string(kMaxRemoteCommandBytes + 1, '{'), "command too long: 65537 bytes, at most 65536"},
    };
    for (const Refusal& r : refused) {
        const auto parsed = ParseRemoteRequest(r.request);
        ASSERT_TRUE(std::holds_alternative<RemoteCommandError>(parsed)) << r.request.substr(0, 60);
        EXPECT_EQ(std::get<RemoteCommandError>(parsed).message, r.error) << r.request.substr(0, 60);
    }
}

}  // namespace
