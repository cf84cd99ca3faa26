#include "platform/atomicsave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <random>
#include <utility>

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

// A name for a new file beside target, no longer than the folder allows (a
// target's name may already be at that limit): its name with the suffix and
// random digits. Another file may have it already: the caller tries again.
std::string FreeNameBeside(const std::string& target, const char* suffix, std::mt19937& random) {
    const std::string folder = FolderOf(target);
    const std::string name = target.substr(target.rfind('/') + 1);
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t maxName = longest > 0 ? std::size_t(longest) : NAME_MAX;
    const std::string ending = suffix + std::to_string(random() % 1'000'000);
    return folder + "/" + name.substr(0, maxName > ending.size() ? maxName - ending.size() : 0) +
           ending;
}

std::mt19937 SeededRandom() {
    std::random_device seed;
    return std::mt19937(seed());
}

// Creates a new, empty file beside target with a name of its own.
int CreateTemporaryBeside(const std::string& target, std::string& tempPath) {
    std::mt19937 random = SeededRandom();
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = FreeNameBeside(target, ".tmp", random);
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Writes the whole file straight into a character device or a pipe, which
// cannot be replaced by a renamed file (and must not be).
std::string WriteInPlace(const std::string& target, std::string_view bytes, WriteCall write) {
    FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
    if (fd.Get() < 0) return SystemErrorSentence(errno);
    int err = 0;
    if (!WriteAll(fd.Get(), bytes.data(), bytes.size(), write)) err = errno;
    if (!fd.Close() && !err) err = errno;
    return err ? SystemErrorSentence(err) : std::string();
}

// Makes a rename durable.
void SyncFolderOf(const std::string& target) {
    FileDescriptor folder(::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() >= 0) ::fsync(folder.Get());
}

// One file of a save on its way to its target.
struct PendingFile {
    std::string path;  // as given, for messages
    std::string_view bytes;
    std::string target;       // the file replaced, through any links
    bool inPlace = false;     // a device or pipe, written straight into
    std::string temporary;    // the new bytes beside the target; empty when there is none
    std::string kept;         // the file that was there, set aside; empty when none is
    bool keptIsLink = false;  // kept is a second name: the target still has the file too
    bool replaced = false;    // the temporary was renamed over the target
};

// Where the file's bytes go, or why they cannot.
std::string FindTarget(PendingFile& file) {
    file.target = file.path;
    if (!ResolveTarget(file.target)) return SystemErrorSentence(errno);
    struct stat st;
    if (::stat(file.target.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
        file.inPlace = true;
        return {};
    }
    if (S_ISDIR(st.st_mode)) return "It is a folder.";
    return "It is neither a file nor a device or pipe that can be written.";
}

// Writes the bytes to a new file beside the target, synced, with the
// permissions of the file it is to replace.
std::string WriteTemporary(PendingFile& file, WriteCall write) {
    FileDescriptor fd(CreateTemporaryBeside(file.target, file.temporary));
    if (fd.Get() < 0) {
        file.temporary.clear();
        return SystemErrorSentence(errno);
    }
    struct stat existing;
    const bool replacing = ::stat(file.target.c_str(), &existing) == 0;
    int err = 0;
    if (!WriteAll(fd.Get(), file.bytes.data(), file.bytes.size(), write)) err = errno;
    if (!err && replacing && ::fchmod(fd.Get(), existing.st_mode & 07777) != 0) err = errno;
    if (!err && ::fsync(fd.Get()) != 0) err = errno;
    if (!fd.Close() && !err) err = errno;
    return err ? SystemErrorSentence(err) : std::string();
}

// Keeps the file at the target under a second name beside it, so that it can
// be put back: a hard link, or where the file system has none, the file
// itself renamed (the target is then missing until its new file is renamed
// in). Nothing to keep when there is no file yet.
std::string SetAside(PendingFile& file, const SaveCalls& calls) {
    struct stat st;
    if (::lstat(file.target.c_str(), &st) != 0) return {};
    std::mt19937 random = SeededRandom();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = FreeNameBeside(file.target, ".old", random);
        if (::link(file.target.c_str(), name.c_str()) == 0) {
            file.kept = std::move(name);
            file.keptIsLink = true;
            return {};
        }
        if (errno == EEXIST) continue;
        if (::lstat(name.c_str(), &st) == 0) continue;
        if (calls.rename(file.target.c_str(), name.c_str()) != 0) return SystemErrorSentence(errno);
        file.kept = std::move(name);
        return {};
    }
    return SystemErrorSentence(EEXIST);
}

// Puts a file back as it was before the save began; "" when it is, else why not.
std::string PutBack(PendingFile& file, const SaveCalls& calls) {
    if (!file.temporary.empty() && !file.replaced) ::unlink(file.temporary.c_str());
    int failed = 0;
    if (file.replaced && file.kept.empty()) {
        if (::unlink(file.target.c_str()) != 0) failed = errno;
    } else if (file.replaced || (!file.kept.empty() && !file.keptIsLink)) {
        if (calls.rename(file.kept.c_str(), file.target.c_str()) != 0) failed = errno;
    } else if (!file.kept.empty()) {
        ::unlink(file.kept.c_str());
    }
    if (!failed) return {};
    std::string why = file.path + " could not be put back: " + SystemErrorSentence(failed);
    if (!file.kept.empty()) why += " Its earlier content is in " + file.kept + ".";
    return why;
}

// Which file failed and why; empty reason on success.
struct SaveFailure {
    std::string path;
    std::string reason;
    bool changedNothing = true;
};

SaveFailure SaveAll(const std::vector<FileToSave>& given, const SaveCalls& calls) {
    std::vector<PendingFile> files;
    for (const FileToSave& file : given) {
        PendingFile& pending = files.emplace_back();
        pending.path = file.path;
        pending.bytes = file.bytes;
    }
    for (PendingFile& file : files) {
        if (std::string why = FindTarget(file); !why.empty()) return {file.path, why};
    }
    // Every file is put back as it was, in the reverse order of the steps taken.
    const auto undo = [&files, &calls](const PendingFile& failed, std::string why) {
        SaveFailure failure{failed.path, std::move(why)};
        for (auto it = files.rbegin(); it != files.rend(); ++it) {
            const std::string notBack = PutBack(*it, calls);
            if (notBack.empty()) continue;
            failure.reason += " " + notBack;
            failure.changedNothing = false;
        }
        for (const PendingFile& file : files) {
            if (file.replaced) SyncFolderOf(file.target);
        }
        return failure;
    };

    for (PendingFile& file : files) {
        if (file.inPlace) continue;
        if (std::string why = WriteTemporary(file, calls.write); !why.empty())
            return undo(file, why);
    }
    // The last file renamed needs no way back when nothing can fail after it.
    const PendingFile* lastRenamed = nullptr;
    for (const PendingFile& file : files) {
        if (!file.inPlace) lastRenamed = &file;
    }
    const bool writesInPlace = std::any_of(files.begin(), files.end(),
                                           [](const PendingFile& file) { return file.inPlace; });
    for (PendingFile& file : files) {
        if (file.inPlace) continue;
        if (writesInPlace || &file != lastRenamed) {
            if (std::string why = SetAside(file, calls); !why.empty()) return undo(file, why);
        }
        if (calls.rename(file.temporary.c_str(), file.target.c_str()) != 0)
            return undo(file, SystemErrorSentence(errno));
        file.replaced = true;
    }
    bool wroteInPlace = false;
    for (PendingFile& file : files) {
        if (!file.inPlace) continue;
        if (std::string why = WriteInPlace(file.target, file.bytes, calls.write); !why.empty()) {
            SaveFailure failure = undo(file, why);
            failure.changedNothing = failure.changedNothing && !wroteInPlace;
            return failure;
        }
        wroteInPlace = true;
    }
    for (const PendingFile& file : files) {
        if (!file.kept.empty()) ::unlink(file.kept.c_str());
        if (file.replaced) SyncFolderOf(file.target);
    }
    return {};
}

}  // namespace

std::string SystemErrorSentence(int err) {
    return std::string(std::strerror(err)) + ".";
}

std::string SaveFileAtomically(const std::string& path, std::string_view bytes) {
    return SaveAll({{path, bytes}}, {}).reason;
}

std::string SaveFilesTogether(const std::vector<FileToSave>& files, const SaveCalls& calls) {
    const SaveFailure failure = SaveAll(files, calls);
    if (failure.reason.empty()) return {};
    return failure.path + ": " + failure.reason +
           (files.size() > 1 && failure.changedNothing ? " Nothing was written." : "");
}
