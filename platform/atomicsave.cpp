#include "platform/atomicsave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

#include "platform/filedescriptor.h"
#include "platform/fileio.h"

namespace {

// How many links a path may pass through before it counts as a loop.
constexpr int kMaxLinks = 40;

// The file a save replaces: the target itself or, through any symbolic
// links, the file they name (which need not exist yet), so that saving
// through a link keeps the link. False, with errno set, for a loop of links.
bool ResolveTarget(std::string& path) {
    for (int links = 0; links < kMaxLinks; ++links) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char named[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), named, sizeof named);
        if (n < 0) return false;
        if (n == 0 || std::size_t(n) == sizeof named) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string target(named, std::size_t(n));
        path = target.front() == '/' ? target : FolderOf(path) + "/" + target;
    }
    errno = ELOOP;
    return false;
}

// Creates a new, empty file beside target with a name of its own, no longer
// than the folder allows (a target's name may already be at that limit).
int CreateTemporaryBeside(const std::string& target, std::string& tempPath) {
    const std::string folder = FolderOf(target);
    const std::string name = target.substr(target.rfind('/') + 1);
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t maxName = longest > 0 ? std::size_t(longest) : NAME_MAX;
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string suffix = ".tmp" + std::to_string(random() % 1'000'000);
        const std::string tempName =
            name.substr(0, maxName > suffix.size() ? maxName - suffix.size() : 0) + suffix;
        tempPath = folder + "/" + tempName;
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Writes the whole file straight into a character device or a pipe, which
// cannot be replaced by a renamed file (and must not be).
std::string WriteInPlace(const std::string& target, std::string_view bytes) {
    FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
    if (fd.Get() < 0) return SystemErrorSentence(errno);
    int err = 0;
    if (!WriteAll(fd.Get(), bytes.data(), bytes.size())) err = errno;
    if (!fd.Close() && !err) err = errno;
    return err ? SystemErrorSentence(err) : std::string();
}

// Writes a new file beside the target and renames it over the target once it
// is complete and flushed.
std::string ReplaceAtomically(const std::string& target, std::string_view bytes) {
    std::string tempPath;
    FileDescriptor fd(CreateTemporaryBeside(target, tempPath));
    if (fd.Get() < 0) return SystemErrorSentence(errno);

    struct stat existing;
    const bool replacing = ::stat(target.c_str(), &existing) == 0;
    int err = 0;
    if (!WriteAll(fd.Get(), bytes.data(), bytes.size())) err = errno;
    // A replaced file keeps its permissions.
    if (!err && replacing && ::fchmod(fd.Get(), existing.st_mode & 07777) != 0) err = errno;
    if (!err && ::fsync(fd.Get()) != 0) err = errno;
    if (!fd.Close() && !err) err = errno;
    if (!err && ::rename(tempPath.c_str(), target.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(tempPath.c_str());
        return SystemErrorSentence(err);
    }

    // Make the rename itself durable.
    FileDescriptor folder(::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() >= 0) ::fsync(folder.Get());
    return {};
}

}  // namespace

std::string SystemErrorSentence(int err) {
    return std::string(std::strerror(err)) + ".";
}

std::string SaveFileAtomically(const std::string& path, std::string_view bytes) {
    std::string target = path;
    if (!ResolveTarget(target)) return SystemErrorSentence(errno);
    struct stat st;
    if (::stat(target.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return ReplaceAtomically(target, bytes);
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return WriteInPlace(target, bytes);
    if (S_ISDIR(st.st_mode)) return "It is a folder.";
    return "It is neither a file nor a device or pipe that can be written.";
}
