#include "device/unixsocket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/fileio.h"

namespace {

enum class Occupant { Nothing, StaleSocket, Listener, Error };

// What is at path now. A socket counts as stale when connecting to it is
// refused; a full backlog still means someone is listening.
Occupant OccupantOf(const std::string& path, const sockaddr_un& address) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Occupant::Nothing : Occupant::Error;
    if (!S_ISSOCK(st.st_mode)) {
        errno = EEXIST;
        return Occupant::Error;
    }
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) return Occupant::Error;
    const int connected = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int err = errno;
    ::close(probe);
    if (connected == 0 || err == EAGAIN) return Occupant::Listener;
    if (err == ECONNREFUSED) return Occupant::StaleSocket;
    errno = err;
    return Occupant::Error;
}

// Closes fd and removes the temporary socket and its folder, keeping errno.
int Abandon(int fd, const std::string& socketPath, const std::string& folder) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(socketPath.c_str());
    ::rmdir(folder.c_str());
    errno = err;
    return -1;
}

}  // namespace

bool UnixSocketAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

int ListenPrivately(const std::string& path, int backlog) {
    sockaddr_un address;
    if (!UnixSocketAddress(path, address)) return -1;
    const Occupant occupant = OccupantOf(path, address);
    if (occupant == Occupant::Error) return -1;
    if (occupant == Occupant::Listener) {
        errno = EADDRINUSE;
        return -1;
    }

    // The socket is made in a fresh folder of mode 0700 beside the target,
    // where nobody else can reach it, given mode 0600 there and renamed into
    // place already listening.
    const std::string pattern = FolderOf(path) + "/.emuXXXXXX";
    std::vector<char> folderName(pattern.begin(), pattern.end());
    folderName.push_back('\0');
    if (!::mkdtemp(folderName.data())) return -1;
    const std::string folder = folderName.data();
    const std::string bound = folder + "/s";
    sockaddr_un boundAddress;
    if (!UnixSocketAddress(bound, boundAddress)) return Abandon(-1, bound, folder);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Abandon(-1, bound, folder);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&boundAddress), sizeof boundAddress) != 0 ||
        ::chmod(bound.c_str(), 0600) != 0 || ::listen(fd, backlog) != 0) {
        return Abandon(fd, bound, folder);
    }
    // A stale socket is replaced in one step; where there was nothing, a
    // socket that appeared since is left alone.
    const unsigned flags = occupant == Occupant::StaleSocket ? 0 : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, bound.c_str(), AT_FDCWD, path.c_str(), flags) != 0) {
        if (errno == EEXIST) errno = EADDRINUSE;
        return Abandon(fd, bound, folder);
    }
    ::rmdir(folder.c_str());
    return fd;
}
