#include "remote/remotecommand.h"

#include <gtest/gtest.h>

#include <string>

#include "device/reports.h"

namespace {

RemoteCommand Command(RemoteVerb verb, std::string argument = {}, int mode = -1) {
    return RemoteCommand{verb, std::move(argument), mode};
}

TEST(RemoteCommandTest, ReadsEachCommandWithItsArgument) {
    struct Case {
        const char* request;
        RemoteCommand expected;
    };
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
        {"mode hostmanual", Command(RemoteVerb::Mode, {}, MODE_HOSTMANUAL)},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseRemoteCommand(c.request);
        ASSERT_TRUE(std::holds_alternative<RemoteCommand>(parsed))
            << c.request << ": " << std::get<RemoteCommandError>(parsed).message;
        EXPECT_EQ(std::get<RemoteCommand>(parsed), c.expected) << c.request;
    }
}

TEST(RemoteCommandTest, RefusesWhatIsNotACommandAndSaysWhy) {
    struct Case {
        std::string request;
        std::string error;
    };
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
        {"mark a\x1b[2Jb", "command has control characters"},
        {"mark " + std::string(kMaxRemoteCommandBytes, 'a'),
         "command too long: 65541 bytes, at most 65536"},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseRemoteCommand(c.request);
        ASSERT_TRUE(std::holds_alternative<RemoteCommandError>(parsed)) << c.request.substr(0, 40);
        EXPECT_EQ(std::get<RemoteCommandError>(parsed).message, c.error) << c.request.substr(0, 40);
    }
    // The longest request taken is exactly the limit.
    const std::string longest = "mark " + std::string(kMaxRemoteCommandBytes - 5, 'a');
    EXPECT_TRUE(std::holds_alternative<RemoteCommand>(ParseRemoteCommand(longest)));
}

}  // namespace
