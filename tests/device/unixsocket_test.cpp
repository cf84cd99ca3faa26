/*
 * Runs ListenPrivately against what may already be at its path: a live listener, a dead socket, an
 * ordinary file or nothing. Real sockets in a temporary folder are used, and where listening
 * should work or go on working, a client connects to prove it. Listing the folder shows that no
 * extra files stay behind.
 */
#include "device/unixsocket.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "tempdir.h"

namespace {

// Connects to path; the connected descriptor, or -1 with errno.
int ConnectTo(const std::string& path) {
    sockaddr_un address;
    if (!UnixSocketAddress(path, address)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    // close may overwrite errno, and callers check why the connection failed.
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
}

// Whether listenFd has a connection waiting, within a second.
bool Accepts(int listenFd) {
    // Polling first keeps accept from blocking the test forever when no connection came.
    pollfd p{listenFd, POLLIN, 0};
    if (::poll(&p, 1, 1'000) != 1) return false;
    const int fd = ::accept(listenFd, nullptr, nullptr);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

class UnixSocketTest : public ::testing::Test {
protected:
    // Must stay above path, which is initialised from it.
    TempDir temp;
    const std::string path = (temp / "emu.sock").string();
};

}  // namespace

TEST_F(UnixSocketTest, ALiveSocketIsNotTakenOver) {
    const int first = ListenPrivately(path, 4);
    ASSERT_GE(first, 0);
    // Cleared so that the value checked below comes from the second call.
    errno = 0;
    EXPECT_EQ(ListenPrivately(path, 4), -1);
    EXPECT_EQ(errno, EADDRINUSE);

    // connect returns once the connection is queued, before any accept, so one thread can play
    // both ends.
    const int client = ConnectTo(path);
    ASSERT_GE(client, 0);
    EXPECT_TRUE(Accepts(first));  // still the first one's
    ::close(client);
    ::close(first);
    EXPECT_EQ(Names(temp.Path()), std::vector<std::string>{"emu.sock"});
}

TEST_F(UnixSocketTest, AStaleSocketIsReplaced) {
    {
        // Bound and never listening: what a crashed emulator leaves behind.
        sockaddr_un address;
        ASSERT_TRUE(UnixSocketAddress(path, address));
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(stale);
        // Closing a bound socket leaves its name in the folder. ECONNREFUSED proves that the name
        // is there with nobody listening; a missing file would give ENOENT.
        ASSERT_EQ(ConnectTo(path), -1);
        ASSERT_EQ(errno, ECONNREFUSED);
    }
    const int fd = ListenPrivately(path, 4);
    ASSERT_GE(fd, 0);
    const int client = ConnectTo(path);
    ASSERT_GE(client, 0);
    EXPECT_TRUE(Accepts(fd));
    ::close(client);
    ::close(fd);
}

TEST_F(UnixSocketTest, AnythingElseThereIsLeftAlone) {
    std::ofstream(path) << "notes";
    EXPECT_EQ(ListenPrivately(path, 4), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFileText(path), "notes");
    EXPECT_EQ(Names(temp.Path()), std::vector<std::string>{"emu.sock"});
}

TEST_F(UnixSocketTest, OnlyTheUserMayConnectWhateverTheUmask) {
    const mode_t before = ::umask(0);  // the most open umask there is
    const int fd = ListenPrivately(path, 4);
    // The umask can only be read by setting it, so this call both restores the old one and tells
    // what ListenPrivately left. It comes before the assertion, whose early return would otherwise
    // leave the process with umask 0.
    const mode_t during = ::umask(before);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(during, 0u);  // the process's umask was left as it was
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The mask drops the file type and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(Names(temp.Path()), std::vector<std::string>{"emu.sock"});  // nothing left beside it
    ::close(fd);
}
