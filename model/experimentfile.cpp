#include "model/experimentfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "model/experimentcodec.h"
#include "platform/fileio.h"

namespace {

std::string SystemError(int err) { return std::string(std::strerror(err)) + "."; }

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }
    // Closes now and reports whether the close succeeded.
    bool Close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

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
        const std::string tempName = name.substr(0, maxName > suffix.size() ? maxName - suffix.size() : 0) + suffix;
        tempPath = folder + "/" + tempName;
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Writes the whole file straight into a character device or a pipe, which
// cannot be replaced by a renamed file (and must not be).
DocumentIoResult WriteInPlace(const std::string& target, const std::vector<std::uint8_t>& bytes) {
    FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
    if (fd.Get() < 0) return DocumentIoResult::Failure(SystemError(errno));
    int err = 0;
    if (!WriteAll(fd.Get(), bytes.data(), bytes.size())) err = errno;
    if (!fd.Close() && !err) err = errno;
    if (err) return DocumentIoResult::Failure(SystemError(err));
    return DocumentIoResult::Success();
}

// Writes a new file beside the target and renames it over the target once it
// is complete and flushed.
DocumentIoResult ReplaceAtomically(const std::string& target, const std::vector<std::uint8_t>& bytes) {
    std::string tempPath;
    FileDescriptor fd(CreateTemporaryBeside(target, tempPath));
    if (fd.Get() < 0) return DocumentIoResult::Failure(SystemError(errno));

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
        return DocumentIoResult::Failure(SystemError(err));
    }

    // Make the rename itself durable.
    FileDescriptor folder(::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() >= 0) ::fsync(folder.Get());
    return DocumentIoResult::Success();
}

}  // namespace

DocumentIoResult CExperimentFile::ReadBytes(const std::string& path, std::vector<std::uint8_t>& bytes) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) return DocumentIoResult::Failure(SystemError(errno));
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0) return DocumentIoResult::Failure(SystemError(errno));
    if (!S_ISREG(st.st_mode)) return DocumentIoResult::Failure("It is not a file.");
    if (st.st_size > kMaxFileSize) {
        return DocumentIoResult::Failure("It is far too large to be an experiment file.");
    }

    bytes.assign(std::size_t(st.st_size), 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.Get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return DocumentIoResult::Failure(SystemError(errno));
        if (n == 0) break;  // the file shrank while it was read
        done += std::size_t(n);
    }
    bytes.resize(done);
    return DocumentIoResult::Success();
}

DocumentIoResult CExperimentFile::Read(const std::string& path, CTAVIRDoc& doc) {
    std::vector<std::uint8_t> bytes;
    const DocumentIoResult read = ReadBytes(path, bytes);
    return read.ok ? DecodeExperiment(bytes, doc) : read;
}

DocumentIoResult CExperimentFile::Write(const std::string& path, const CTAVIRDoc& doc) {
    return WriteBytes(path, EncodeExperiment(doc));
}

DocumentIoResult CExperimentFile::WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::string target = path;
    if (!ResolveTarget(target)) return DocumentIoResult::Failure(SystemError(errno));
    struct stat st;
    if (::stat(target.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return ReplaceAtomically(target, bytes);
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return WriteInPlace(target, bytes);
    if (S_ISDIR(st.st_mode)) return DocumentIoResult::Failure("It is a folder.");
    return DocumentIoResult::Failure("It is neither a file nor a device or pipe that can be written.");
}
