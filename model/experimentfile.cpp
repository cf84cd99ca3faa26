/*
 * Loads an experiment file whole into memory for the decoder, and saves the encoder's bytes in one
 * atomic step. Read goes through ReadBytes and decodes only when that succeeded; failures come
 * back as sentences in the result. WhyNotReadable makes the same checks of kind and size from the
 * path alone, so a caller can refuse early, and ReadBytes repeats them on the file it opened.
 */
#include "model/experimentfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "model/experimentcodec.h"
#include "platform/atomicsave.h"
#include "platform/filedescriptor.h"

namespace {

// What a file that is not a regular file is, as a refusal names it.
const char* KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "a special file";
}

}  // namespace

std::string CExperimentFile::WhyNotReadable(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a link is judged by the file it leads to.
    if (::stat(path.c_str(), &st) != 0) return path + ": " + std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return path + " is " + KindOf(st.st_mode) + ", not an experiment file";
    if (st.st_size > kMaxFileSize) return path + " is far too large to be an experiment file";
    return {};
}

DocumentIoResult CExperimentFile::ReadBytes(const std::string& path,
                                            std::vector<std::uint8_t>& bytes) {
    // Without O_NONBLOCK the open of a FIFO waits for a writer, and that of
    // some devices for the device; a regular file reads as it would anyway.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0) return DocumentIoResult::Failure(SystemErrorSentence(errno));
    struct stat st;
    // Asking the open descriptor, not the path, ties the checks to the very file that is read,
    // even if the path is replaced meanwhile.
    if (::fstat(fd.Get(), &st) != 0) return DocumentIoResult::Failure(SystemErrorSentence(errno));
    if (!S_ISREG(st.st_mode)) {
        return DocumentIoResult::Failure(std::string("It is ") + KindOf(st.st_mode) + ", not an experiment file.");
    }
    if (st.st_size > kMaxFileSize) {
        return DocumentIoResult::Failure("It is far too large to be an experiment file.");
    }

    bytes.assign(std::size_t(st.st_size), 0);
    std::size_t done = 0;
    // read may return fewer bytes than asked, so each turn goes on at done. Bytes added since
    // fstat are not read; an empty file gives an empty vector and success, and judging that is
    // left to the decoder.
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.Get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return DocumentIoResult::Failure(SystemErrorSentence(errno));
        if (n == 0) break;  // the file shrank while it was read
        done += std::size_t(n);
    }
    // Drops the zeros that stand for bytes never read.
    bytes.resize(done);
    return DocumentIoResult::Success();
}

DocumentIoResult CExperimentFile::Read(const std::string& path, CExperimentDocument& doc) {
    std::vector<std::uint8_t> bytes;
    const DocumentIoResult read = ReadBytes(path, bytes);
    return read.ok ? DecodeExperiment(bytes, doc) : read;
}

DocumentIoResult CExperimentFile::Write(const std::string& path, const CExperimentDocument& doc) {
    // Encoded completely in memory first, so only finished bytes reach the disk.
    const std::vector<std::uint8_t> bytes = EncodeExperiment(doc);
    const std::string error =
        SaveFileAtomically(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    return error.empty() ? DocumentIoResult::Success() : DocumentIoResult::Failure(error);
}
