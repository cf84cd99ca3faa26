/*
 * Checks where the socket folder lies and who may enter it. The path tests are plain string work.
 * The others let PrepareEndpointFolder loose on real folders in a temporary place, where nullopt
 * means usable and a string is the reason for refusing.
 */
#include "remote/endpointfolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "filemode.h"
#include "tempdir.h"

namespace {

namespace fs = std::filesystem;


TEST(EndpointFolderTest, InTheRuntimeFolderOrElseInTmpByUser) {
    EXPECT_EQ(EndpointFolderFor("/run/user/1000", 1000), fs::path("/run/user/1000/vantor4"));
    EXPECT_EQ(EndpointFolderFor("", 1000), fs::path("/tmp/vantor4-1000"));
    EXPECT_EQ(EventsEndpoint("/run/user/1000/vantor4"), "ipc:///run/user/1000/vantor4/events");
    EXPECT_EQ(ControlEndpoint("/tmp/vantor4-1000"), "ipc:///tmp/vantor4-1000/control");
}

TEST(EndpointFolderTest, MadeForItsOwnerAloneAndRefusedWhenOthersCouldEnter) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> before;  // what is at the path beforehand
        const char* refusal;                           // the end of the reason; nullptr: usable
    };
    // Modes are set with chmod after mkdir because the umask can take bits away from mkdir's mode
    // but not from chmod's.
    const Case cases[] = {
        {"missing", [](const fs::path&) {}, nullptr},
        {"its own, 0700", [](const fs::path& p) { ::mkdir(p.c_str(), 0700); }, nullptr},
        {"open to the group and others",
         [](const fs::path& p) {
             ::mkdir(p.c_str(), 0700);
             ::chmod(p.c_str(), 0755);
         },
         "may be entered by other users (mode must be 0700)"},
        {"writable by the group",
         [](const fs::path& p) {
             ::mkdir(p.c_str(), 0700);
             ::chmod(p.c_str(), 0770);
         },
         "may be entered by other users (mode must be 0700)"},
        {"a file", [](const fs::path& p) { std::ofstream(p) << "x"; }, "is not a folder"},
        {"a link to a private folder",
         [](const fs::path& p) {
             // The target is itself a private folder, so the link is the one thing left to refuse.
             const fs::path target = p.string() + "-target";
             ::mkdir(target.c_str(), 0700);
             fs::create_directory_symlink(target, p);
         },
         "is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new temporary folder for each case, so nothing made by one is met by the next.
        TempDir temp;
        const fs::path folder = temp / "vantor4";
        c.before(folder);
        const std::optional<std::string> refused = PrepareEndpointFolder(folder);
        if (!c.refusal) {
            // The message after << is evaluated only when the check fails, and then refused does
            // hold a string.
            EXPECT_EQ(refused, std::nullopt) << *refused;
            EXPECT_EQ(ModeOf(folder), 0700u);
            // symlink_status does not follow links, so a link to a folder would fail here.
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
        } else {
            ASSERT_TRUE(refused.has_value());
            EXPECT_EQ(*refused, folder.string() + " " + c.refusal);
        }
    }
}

TEST(EndpointFolderTest, RefusedWhenItBelongsToAnotherUserOrCannotBeMade) {
    TempDir temp;
    // Two levels are missing, "no" and "vantor4", and the parent is not made on the way.
    const fs::path missingParent = temp / "no" / "vantor4";
    const std::optional<std::string> cannot = PrepareEndpointFolder(missingParent);
    ASSERT_TRUE(cannot.has_value());
    // rfind with position 0 tests for a prefix; the cause that follows it is left open.
    EXPECT_EQ(cannot->rfind("cannot make " + missingParent.string() + ": ", 0), 0u) << *cannot;

    // Everything above has already been checked when a run without root stops here.
    if (::getuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    const fs::path theirs = temp / "vantor4";
    ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_EQ(PrepareEndpointFolder(theirs), theirs.string() + " belongs to another user");
}

}  // namespace
