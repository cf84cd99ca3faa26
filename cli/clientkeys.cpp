#include "clientkeys.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zmq.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kZ85KeyLength = 40;
// A key file is one key and a line end; anything much longer is not one.
constexpr std::size_t kMaxKeyFileBytes = 256;

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

std::string Why(const fs::path& file, const char* doing) {
    return std::string(doing) + " " + file.string() + ": " + std::strerror(errno);
}

std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

enum class KeyFile { Missing, Read, Refused };

// One Z85 key from file, blanks around it ignored. A secret key is taken
// only from a file of this user's that nobody else may read.
KeyFile ReadKeyFile(const fs::path& file, bool secret, std::string& key, std::string& error) {
    const Descriptor in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) {
        if (errno == ENOENT) return KeyFile::Missing;
        error = Why(file, "cannot read");
        return KeyFile::Refused;
    }
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) {
        error = Why(file, "cannot read");
        return KeyFile::Refused;
    }
    if (!S_ISREG(st.st_mode)) {
        error = file.string() + " is not a file";
        return KeyFile::Refused;
    }
    if (secret && st.st_uid != ::getuid()) {
        error = file.string() + " belongs to another user";
        return KeyFile::Refused;
    }
    if (secret && (st.st_mode & 077) != 0) {
        error = file.string() + " may be read by other users (its mode must be 0600: chmod 600 " + file.string() + ")";
        return KeyFile::Refused;
    }
    std::string text;
    std::array<char, kMaxKeyFileBytes + 1> buffer{};
    for (;;) {
        const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = Why(file, "cannot read");
            return KeyFile::Refused;
        }
        if (n == 0) break;
        text.append(buffer.data(), std::size_t(n));
        if (text.size() > kMaxKeyFileBytes) break;
    }
    key = Trimmed(text);
    if (!IsZ85Key(key)) {
        error = file.string() + " does not hold a key (40 Z85 characters)";
        return KeyFile::Refused;
    }
    return KeyFile::Read;
}

// Writes a file that must not exist yet, whole or not at all: the text goes
// into a fresh private file beside it, which is then linked to the name
// (link, like O_EXCL, fails when the name exists). false with error set
// when it cannot be written; exists set when another program made it first.
bool WriteNewFile(const fs::path& file, const std::string& text, mode_t mode, bool& exists, std::string& error) {
    exists = false;
    std::string pattern = file.string() + ".new-XXXXXX";
    const Descriptor out{::mkostemp(pattern.data(), O_CLOEXEC)};  // O_EXCL, mode 0600
    if (out.fd < 0) {
        error = Why(file, "cannot write");
        return false;
    }
    const bool written = ::write(out.fd, text.data(), text.size()) == ssize_t(text.size()) &&
                         ::fchmod(out.fd, mode) == 0 && ::fsync(out.fd) == 0;
    const bool linked = written && ::link(pattern.c_str(), file.c_str()) == 0;
    const int linkErrno = errno;
    ::unlink(pattern.c_str());
    if (linked) return true;
    if (written && linkErrno == EEXIST) {
        exists = true;
        return false;
    }
    errno = linkErrno;
    error = Why(file, "cannot write");
    return false;
}

fs::path HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) return user->pw_dir;
    return {};
}

}  // namespace

bool IsZ85Key(const std::string& text) {
    std::array<std::uint8_t, 32> bytes{};
    return text.size() == kZ85KeyLength && zmq_z85_decode(bytes.data(), text.c_str()) != nullptr;
}

fs::path ClientConfigFolder() {
    // A relative XDG_CONFIG_HOME is to be ignored.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
        return fs::path(config) / "vantor4";
    }
    return HomeFolder() / ".config" / "vantor4";
}

std::optional<ClientKeys> LoadOrMakeClientKeys(const fs::path& folder, std::string& error) {
    ClientKeys keys;
    keys.publicFile = folder / "remote.pub";
    const fs::path secretFile = folder / "remote.key";

    KeyFile secret = ReadKeyFile(secretFile, true, keys.secretKey, error);
    if (secret == KeyFile::Refused) return std::nullopt;
    std::string listed;
    const KeyFile pub = ReadKeyFile(keys.publicFile, false, listed, error);
    if (pub == KeyFile::Refused) return std::nullopt;

    if (secret == KeyFile::Missing) {
        if (pub == KeyFile::Read) {
            error = keys.publicFile.string() + " has no secret key beside it (" + secretFile.string() + ")";
            return std::nullopt;
        }
        std::error_code ignored;
        fs::create_directories(folder.parent_path(), ignored);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            error = Why(folder, "cannot make");
            return std::nullopt;
        }
        std::array<char, kZ85KeyLength + 1> publicKey{}, secretKey{};
        if (zmq_curve_keypair(publicKey.data(), secretKey.data()) != 0) {
            error = std::string("cannot make a key pair: ") + zmq_strerror(zmq_errno());
            return std::nullopt;
        }
        bool exists = false;
        if (WriteNewFile(secretFile, std::string(secretKey.data()) + "\n", 0600, exists, error)) {
            keys.made = true;
        } else if (!exists) {
            return std::nullopt;
        }
        // Made by this call, or by another program a moment before: read as written.
        secret = ReadKeyFile(secretFile, true, keys.secretKey, error);
        if (secret != KeyFile::Read) {
            if (secret == KeyFile::Missing) error = Why(secretFile, "cannot read");
            return std::nullopt;
        }
    }

    // The public key follows from the secret one; the file is what a user
    // copies into the server's allow-list.
    std::array<char, kZ85KeyLength + 1> derived{};
    if (zmq_curve_public(derived.data(), keys.secretKey.c_str()) != 0) {
        error = std::string("cannot read the key in ") + secretFile.string() + ": " + zmq_strerror(zmq_errno());
        return std::nullopt;
    }
    keys.publicKey = derived.data();
    if (pub == KeyFile::Read) {
        if (listed == keys.publicKey) return keys;
        error = keys.publicFile.string() + " is not the public key of " + secretFile.string();
        return std::nullopt;
    }
    bool exists = false;
    if (!WriteNewFile(keys.publicFile, keys.publicKey + "\n", 0644, exists, error) && !exists) return std::nullopt;
    return keys;
}
