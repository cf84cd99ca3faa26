// The allow-list read again while the program runs: a client listed since
// the start gets in at its next handshake, on the socket bound at the start.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "remote/remoterig.h"
#include "remoteclients.h"
#include "runfixture.h"

namespace {

namespace fs = std::filesystem;

// A loopback port that was free a moment ago: the rig names its endpoints
// before it binds them, so a port chosen by the bind could not be reached.
int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

class AllowListReloadTest : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        fs::create_directories(config);
    }
    RemoteOptions Options(const std::string& events) const {
        RemoteOptions options;
        options.events = events;
        options.control = "ipc://" + (temp / "control").string();
        options.configFolder = config;
        return options;
    }
    static void Nobody() {}
    static void Ignore(const std::string&) {}

    const fs::path config = temp / "config";
    const fs::path allowList = AllowListFile(config);
};

}  // namespace

TEST_F(AllowListReloadTest, AClientListedSinceTheStartIsAdmittedWithoutRebinding) {
    const TestKeyPair first = MakeTestKeyPair();
    const TestKeyPair newcomer = MakeTestKeyPair();
    WriteAllowList(allowList, {first.publicKey});
    CRemoteRig rig(engine, Options("tcp://127.0.0.1:" + std::to_string(FreeLoopbackPort())), Nobody, Ignore);
    ASSERT_TRUE(rig.EventsListening()) << rig.Problems().front();
    std::string error;
    const std::string serverKey = ProgramPublicKey(config, error);
    ASSERT_FALSE(serverKey.empty()) << error;
    zmq::context_t context;
    const auto attempt = [&](const TestKeyPair& keys) {
        return AttemptCurve(context, zmq::socket_type::sub, rig.EventsEndpoint(), serverKey, keys, "");
    };
    EXPECT_TRUE(attempt(newcomer).refused);

    WriteAllowList(allowList, {"# the imaging PC", newcomer.publicKey});
    EXPECT_EQ(rig.ReloadAllowList(), "");
    EXPECT_TRUE(attempt(newcomer).admitted);
    EXPECT_TRUE(attempt(first).refused) << "the list is replaced, not added to";

    // A list that cannot be used leaves the one before in force.
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string why;
    };
    const Case cases[] = {
        {"a line that is not a key", [&] { WriteAllowList(allowList, {first.publicKey, "not a key"}); },
         allowList.string() + " line 2: not a client public key (40 Z85 characters)"},
        {"no list", [&] { fs::remove(allowList); },
         "no allow-list at " + allowList.string() + " (one client public key per line)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_EQ(rig.ReloadAllowList(),
                  "the allow-list was not read again: " + c.why + "; the clients admitted stay as they were");
        EXPECT_TRUE(attempt(newcomer).admitted);
        EXPECT_TRUE(attempt(first).refused);
    }
}

TEST_F(AllowListReloadTest, WithoutATcpEndpointThereIsNothingToRead) {
    CRemoteRig rig(engine, Options("ipc://" + (temp / "events").string()), Nobody, Ignore);
    ASSERT_TRUE(rig.EventsListening());
    EXPECT_FALSE(fs::exists(allowList));
    EXPECT_EQ(rig.ReloadAllowList(), "");
}
