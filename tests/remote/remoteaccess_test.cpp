/*
 * Checks the gate every endpoint passes before a socket is bound. PrepareEndpoint turns an
 * endpoint text and a configuration folder into either an EndpointAccess, index 0 of the variant,
 * or the reason for refusing, index 1. For ipc the protection is the file system, so folder, link
 * and mode are checked; for tcp it is CURVE, so an allow-list and the program's key pair are
 * needed. The tests work on real files and compare whole messages. Some change the umask or the
 * environment, which belong to the whole process, and have to put them back.
 */
#include "remote/remoteaccess.h"

#include <sys/stat.h>
#include <zmq.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>

#include "remote/controlserver.h"
#include "remote/endpointfolder.h"
#include "remote/eventpublisher.h"
#include "remote/remotedispatcher.h"
#include "remoteclients.h"
#include "filemode.h"
#include "tempdir.h"

namespace {

namespace fs = std::filesystem;


// Gives a text for either outcome, so it can be compared or printed without std::get throwing on
// an accepted endpoint.
std::string Refusal(const std::variant<EndpointAccess, std::string>& prepared) {
    return prepared.index() == 1 ? std::get<1>(prepared) : std::string("(accepted)");
}

TEST(RemoteAccessTest, IpcInAPrivateFolderAndEveryTransportButIpcAndTcpRefused) {
    TempDir config;
    const std::string endpoint = "ipc://" + (config / "control").string();
    const auto accepted = PrepareEndpoint(endpoint, config.Path());
    ASSERT_EQ(accepted.index(), 0u) << Refusal(accepted);
    EXPECT_EQ(std::get<0>(accepted).endpoint, endpoint);
    // An ipc endpoint goes without CURVE and needs neither allow-list nor keys in the
    // configuration folder.
    EXPECT_FALSE(std::get<0>(accepted).curve);

    struct Case {
        const char* endpoint;
        const char* refusal;
    };
    const Case cases[] = {
        {"inproc://control",
         "endpoint inproc://control: refused: only ipc:// and tcp:// endpoints are accepted"},
        {"pgm://eth0;239.192.1.1:5555",
         "endpoint pgm://eth0;239.192.1.1:5555: refused: only ipc:// and tcp:// endpoints are "
         "accepted"},
        {"/tmp/control",
         "endpoint /tmp/control: refused: only ipc:// and tcp:// endpoints are accepted"},
        {"ipc://", "ipc endpoint ipc://: refused: no path"},
        {"ipc://@vantor4",
         "ipc endpoint ipc://@vantor4: refused: an abstract socket is open to every user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint);
        EXPECT_EQ(Refusal(PrepareEndpoint(c.endpoint, config.Path())), c.refusal);
    }
}

// What the Remote Control dialog refuses before anything is opened: an
// endpoint must name ipc:// or tcp://, and an address after it.
TEST(RemoteAccessTest, AnEndpointWithoutItsTransportIsRefusedWithTheReason) {
    struct Case {
        const char* endpoint;
        const char* refusal;  // nullptr: accepted
    };
    const Case cases[] = {
        {"tcp://127.0.0.1:5556", nullptr},
        {"ipc:///tmp/acquisition", nullptr},
        {"127.0.0.1:5556",
         "127.0.0.1:5556 names no transport: write tcp://HOST:PORT or ipc://PATH"},
        {"/tmp/acquisition",
         "/tmp/acquisition names no transport: write tcp://HOST:PORT or ipc://PATH"},
        {"tcp://", "tcp:// names no address after its transport"},
        {"inproc://bridge", "inproc://bridge: only tcp:// and ipc:// endpoints are accepted"},
        {"TCP://127.0.0.1:5556",
         "TCP://127.0.0.1:5556: only tcp:// and ipc:// endpoints are accepted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint);
        EXPECT_EQ(TransportRefusal(c.endpoint),
                  c.refusal ? std::optional<std::string>(c.refusal) : std::nullopt);
    }
}

// A given endpoint's folder is held to the default one's rule: made for its
// owner alone when missing, refused when others may enter it or it is a link.
TEST(RemoteAccessTest, EveryIpcEndpointsFolderIsCheckedAsTheDefaultOneIs) {
    TempDir runtime;
    // Set before the table below is built, since DefaultEndpointFolder() is called while its rows
    // are filled in.
    const ScopedEnvironment environment("XDG_RUNTIME_DIR", runtime.Path().c_str());
    struct Case {
        const char* what;
        fs::path folder;
        std::function<void(const fs::path&)> before;  // what is at the folder beforehand
        const char* refusal;                           // the end of the reason; nullptr: accepted
    };
    // The order of the first two rows matters: the second only changes the mode of the default
    // folder, which exists because the first row's PrepareEndpoint made it. The given folders have
    // names of their own and do not depend on each other.
    const Case cases[] = {
        {"the default folder, missing", DefaultEndpointFolder(), [](const fs::path&) {}, nullptr},
        {"the default folder, open to others", DefaultEndpointFolder(),
         [](const fs::path& p) { ::chmod(p.c_str(), 0755); },
         "may be entered by other users (mode must be 0700)"},
        {"a given folder, missing", runtime / "rig", [](const fs::path&) {}, nullptr},
        {"a given folder, open to others", runtime / "shared",
         [](const fs::path& p) {
             ::mkdir(p.c_str(), 0700);
             ::chmod(p.c_str(), 0711);
         },
         "may be entered by other users (mode must be 0700)"},
        {"a given folder that is a link to a private one", runtime / "link",
         [&runtime](const fs::path& p) {
             ::mkdir((runtime / "private").c_str(), 0700);
             // The target is private, so a check that followed the link would wrongly accept it.
             fs::create_directory_symlink(runtime / "private", p);
         },
         "is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before(c.folder);
        const std::string endpoint = "ipc://" + (c.folder / "control").string();
        // The test makes no "config" folder, and ipc endpoints are accepted all the same.
        const auto prepared = PrepareEndpoint(endpoint, runtime / "config");
        if (!c.refusal) {
            ASSERT_EQ(prepared.index(), 0u) << Refusal(prepared);
            EXPECT_EQ(ModeOf(c.folder), 0700u);
        } else {
            // The folder's own reason is wrapped in the endpoint's, so the user sees both which
            // endpoint and which folder was refused.
            EXPECT_EQ(Refusal(prepared),
                      "ipc endpoint " + endpoint + ": refused: " + c.folder.string() + " " + c.refusal);
        }
    }
    // Here "no" is missing as well as "rig". The end of the message is the system's wording, so
    // only the part before it is looked for.
    const auto nowhere = PrepareEndpoint("ipc://" + (runtime / "no" / "rig" / "control").string(), runtime / "config");
    EXPECT_NE(Refusal(nowhere).find(": refused: cannot make " + (runtime / "no" / "rig").string() + ": "),
              std::string::npos)
        << "only the last folder is made: " << Refusal(nowhere);
}

// The socket file is owner-only whatever the umask, and so is a folder made
// for it; the umask is the process's own again after each bind.
TEST(RemoteAccessTest, AGivenIpcEndpointIsOwnerOnlyWhateverTheUmask) {
    // The two masks fail in opposite ways. 0000 takes nothing away, so a socket file made without
    // care would be open to others. 0277 takes away too much: 0700 would shrink to 0500 and 0600
    // to 0400, leaving the owner unable to write.
    for (const mode_t mask : {mode_t(0000), mode_t(0277)}) {
        SCOPED_TRACE(mask);
        TempDir temp;
        const fs::path folder = temp / "rig";
        CRemoteDispatcher nobody([] {});
        // From here until the mask is put back there is no ASSERT, because one that failed would
        // return at once and leave the changed umask to the tests that follow. Failures are kept
        // in the variables and checked afterwards.
        const mode_t before = ::umask(mask);
        std::string error;
        std::unique_ptr<CEventPublisher> publisher;
        std::unique_ptr<CControlServer> control;
        const auto events = PrepareEndpoint("ipc://" + (folder / "events").string(), temp / "config");
        // The folder was made by the call before, so this one has to accept a folder that already
        // exists.
        const auto commands = PrepareEndpoint("ipc://" + (folder / "control").string(), temp / "config");
        if (events.index() == 0) publisher = CEventPublisher::Bind(std::get<0>(events), error);
        if (commands.index() == 0) {
            control = CControlServer::Bind(
                std::get<0>(commands),
                [](const RemoteCommand&) { return ControlAction{nlohmann::json{{"ok", true}}, {}}; }, nobody,
                std::chrono::seconds(1), error);
        }
        // umask returns the mask it replaces, so this one call both restores the old mask and
        // shows that the binds left the test's own in place.
        EXPECT_EQ(::umask(before), mask);
        ASSERT_TRUE(publisher) << Refusal(events) << error;
        ASSERT_TRUE(control) << Refusal(commands) << error;
        EXPECT_EQ(ModeOf(folder), 0700u);
        EXPECT_EQ(ModeOf(folder / "events"), 0600u);
        EXPECT_EQ(ModeOf(folder / "control"), 0600u);
    }
}

TEST(RemoteAccessTest, TcpNeedsAnAllowListOfZ85Keys) {
    TempDir config;
    const std::string allowList = AllowListFile(config.Path()).string();
    // The allow-list is looked for before any key is made, which the check after this one relies
    // on.
    EXPECT_EQ(Refusal(PrepareEndpoint("tcp://*:5557", config.Path())),
              "tcp endpoint tcp://*:5557: refused: no allow-list at " + allowList +
                  " (one client public key per line)");
    EXPECT_FALSE(fs::exists(SecretKeyFile(config.Path())))
        << "no key pair made for a refused endpoint";

    const std::string key = MakeTestKeyPair().publicKey;
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        int badLine;  // 0: accepted
    };
    // Lines are counted as they stand in the file, comments included: in the short key's case "#
    // rig" is 1, the good key 2 and the one of 39 characters 3. The case that is not Z85 has the
    // right length, 39 + 1 = 40, and fails only for the quotation mark, which Z85 does not use.
    // Spaces around a key are dropped, but not between two keys. A list without keys is accepted.
    const Case cases[] = {
        {"keys, comments and blank lines", {"# the imaging rig", key, "", "  " + key + "  "}, 0},
        {"no key at all", {"# nobody yet"}, 0},
        {"a short key", {"# rig", key, key.substr(0, 39)}, 3},
        {"not Z85", {std::string(39, 'a') + "\""}, 1},
        {"two keys on a line", {key + " " + key}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the list of the case before; the key pair in the same folder stays.
        WriteAllowList(allowList, c.lines);
        const auto prepared = PrepareEndpoint("tcp://127.0.0.1:5557", config.Path());
        if (c.badLine == 0) {
            ASSERT_EQ(prepared.index(), 0u) << Refusal(prepared);
            EXPECT_TRUE(std::get<0>(prepared).curve);
        } else {
            EXPECT_EQ(Refusal(prepared), "tcp endpoint tcp://127.0.0.1:5557: refused: " + allowList + " line " +
                                             std::to_string(c.badLine) +
                                             ": not a client public key (40 Z85 characters)");
        }
    }
    // The keys are kept as a set, so one listed twice counts once.
    WriteAllowList(allowList, {key, "", key});
    const auto prepared = PrepareEndpoint("tcp://127.0.0.1:5557", config.Path());
    ASSERT_EQ(prepared.index(), 0u) << Refusal(prepared);
    EXPECT_EQ(std::get<0>(prepared).allowedClients, std::set<std::string>{key});
}

TEST(RemoteAccessTest, TheKeyPairIsMadeOnceWithAPrivateSecretKeyWhateverTheUmask) {
    TempDir home;
    const fs::path config = home / "config" / "vantor4";
    fs::create_directories(config);
    // An empty list is enough to get past the allow-list check and on to the key pair.
    WriteAllowList(AllowListFile(config), {});

    // With a umask of 0 nothing is taken away from the modes, so the 0600 and 0644 below must come
    // from the code that makes the files.
    const mode_t oldMask = ::umask(0);
    const auto first = PrepareEndpoint("tcp://127.0.0.1:5557", config);
    ::umask(oldMask);
    ASSERT_EQ(first.index(), 0u) << Refusal(first);
    const EndpointAccess& access = std::get<0>(first);
    EXPECT_EQ(ModeOf(SecretKeyFile(config)), 0600u);
    EXPECT_EQ(ModeOf(PublicKeyFile(config)), 0644u);
    ASSERT_EQ(access.secretKey.size(), 40u);
    // 40 characters and the closing zero that zmq_curve_public writes.
    std::array<char, 41> derived{};
    ASSERT_EQ(zmq_curve_public(derived.data(), access.secretKey.c_str()), 0);
    // The public key is worked out again from the secret one, which proves that the two belong
    // together and were not just both written.
    EXPECT_EQ(access.publicKey, derived.data());
    EXPECT_EQ(ReadFileText(PublicKeyFile(config)), access.publicKey + "\n");

    // Later uses read the same pair; a lost public key file is written again.
    fs::remove(PublicKeyFile(config));
    // Another port but the same configuration folder: the key pair belongs to the folder, not to
    // the endpoint.
    const auto second = PrepareEndpoint("tcp://127.0.0.1:5558", config);
    ASSERT_EQ(second.index(), 0u) << Refusal(second);
    EXPECT_EQ(std::get<0>(second).secretKey, access.secretKey);
    EXPECT_EQ(ReadFileText(PublicKeyFile(config)), access.publicKey + "\n");
    std::string error;
    // Asked for the key directly, without an endpoint, the program gives the same one and leaves
    // error empty.
    EXPECT_EQ(ProgramPublicKey(config, error), access.publicKey);
    EXPECT_EQ(error, "");
}

TEST(RemoteAccessTest, ASecretKeyFileOthersMayReadOrThatIsALinkIsRefused) {
    TempDir config;
    const fs::path secret = SecretKeyFile(config.Path());
    std::string error;
    // This first call makes the key pair, with no allow-list needed, so the cases below start from
    // a good file and spoil it one way at a time.
    const std::string publicKey = ProgramPublicKey(config.Path(), error);
    ASSERT_FALSE(publicKey.empty()) << error;
    const std::string secretText = ReadFileText(secret);

    ::chmod(secret.c_str(), 0640);
    EXPECT_EQ(ProgramPublicKey(config.Path(), error), "");
    EXPECT_EQ(error, secret.string() + " may be read by other users (mode must be 0600)");
    WriteAllowList(AllowListFile(config.Path()), {});
    // The allow-list is there by now, so the key file is what refuses the endpoint, with the very
    // text ProgramPublicKey gave.
    EXPECT_EQ(Refusal(PrepareEndpoint("tcp://127.0.0.1:5557", config.Path())), error);

    // The real key is moved and given mode 0600 again, so that content and mode are both right and
    // only the link can be the reason.
    fs::rename(secret, config / "elsewhere.key");
    ::chmod((config / "elsewhere.key").c_str(), 0600);
    fs::create_symlink(config / "elsewhere.key", secret);
    EXPECT_EQ(ProgramPublicKey(config.Path(), error), "");
    EXPECT_EQ(error.rfind("cannot read " + secret.string() + ": ", 0), 0u) << error;

    // Removes the link itself, not the key file it points to, so the next write makes a plain file
    // at this path.
    fs::remove(secret);
    // WriteAllowList serves here only to put a line of text into the file. The mode is then set to
    // 0600, so that the check of the mode passes and the content is reached.
    WriteAllowList(secret, {"not a key"});
    ::chmod(secret.c_str(), 0600);
    EXPECT_EQ(ProgramPublicKey(config.Path(), error), "");
    EXPECT_EQ(error, secret.string() + " does not hold a secret key (40 Z85 characters)");
    EXPECT_EQ(error.find(secretText.substr(0, 40)), std::string::npos);
}

TEST(RemoteAccessTest, TheConfigurationFolderFollowsXdgConfigHome) {
    // HOME is set for both halves, so the first shows that XDG_CONFIG_HOME goes before it and the
    // second that HOME is used, with .config added, when the other is not there.
    const ScopedEnvironment home("HOME", "/home/someone");
    {
        const ScopedEnvironment configHome("XDG_CONFIG_HOME", "/elsewhere/config");
        EXPECT_EQ(DefaultRemoteConfigFolder(), fs::path("/elsewhere/config/vantor4"));
    }
    const ScopedEnvironment noConfigHome("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(DefaultRemoteConfigFolder(), fs::path("/home/someone/.config/vantor4"));
}

}  // namespace
