#include "remote/remoteaccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zmq.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "platform/fileio.h"
#include "remote/endpointfolder.h"

namespace {

namespace fs = std::filesystem;

// Z85 writes four bytes as five characters, so a 32-byte key takes 32 / 4 * 5 = 40. Buffers that
// libzmq fills need one more for the terminating null.
constexpr std::size_t kZ85KeyLength = 40;
constexpr std::string_view kIpc = "ipc://";
constexpr std::string_view kTcp = "tcp://";

std::string Trimmed(const std::string& text) {
    // Text of whitespace alone gives an empty string. Otherwise the + 1 keeps the last character:
    // for " ab\n" the first is at 1 and the last at 2, so two characters are copied.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool IsZ85Key(const std::string& text) {
    std::array<std::uint8_t, 32> decoded{};
    // The length is tested first because the decoder writes four bytes for every five characters,
    // and longer text would run past the 32-byte array. The decoded bytes are thrown away; what
    // counts is whether decoding succeeds.
    return text.size() == kZ85KeyLength && zmq_z85_decode(decoded.data(), text.c_str()) != nullptr;
}

struct KeyPair {
    std::string publicKey;
    std::string secretKey;
};

// Reads the secret key of an existing file, which only its owner may read;
// why it cannot be used otherwise.
std::optional<std::string> ReadSecretKey(const fs::path& file, std::string& key) {
    const std::string name = file.string();
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. The checks
    // below use fstat on this descriptor, so they concern the very file that is read, even if the
    // name is pointed elsewhere meanwhile.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return "cannot read " + name + ": " + std::strerror(errno);
    struct stat st {};
    std::optional<std::string> refusal;
    if (::fstat(fd, &st) != 0) {
        refusal = "cannot read " + name + ": " + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        refusal = name + " is not a file";
    } else if (st.st_uid != ::getuid()) {
        refusal = name + " belongs to another user";
    } else if ((st.st_mode & 077) != 0) {
        // 077 covers all group and other bits: 0640 is refused (0640 & 077 = 040), while 0600 and
        // 0400 pass.
        refusal = name + " may be read by other users (mode must be 0600)";
    }
    std::string text;
    if (!refusal) {
        std::array<char, 256> buffer{};
        ssize_t got = 0;
        // A read may return less than asked, hence the loop. It stops once 256 bytes are held,
        // ample for a key and its line end, so a huge file is not read to its end.
        while (text.size() < buffer.size() &&
               (got = ::read(fd, buffer.data(), buffer.size())) > 0) {
            text.append(buffer.data(), static_cast<std::size_t>(got));
        }
        if (got < 0) refusal = "cannot read " + name + ": " + std::strerror(errno);
    }
    ::close(fd);
    if (refusal) return refusal;
    key = Trimmed(text);
    if (!IsZ85Key(key)) return name + " does not hold a secret key (40 Z85 characters)";
    return std::nullopt;
}

// Writes a new file with exactly the mode given, whatever the umask;
// refused when the file exists. False with errno set.
bool WriteNewFile(const fs::path& file, const std::string& text, mode_t mode) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    // fchmod restores the bits that the umask may have taken from the mode given to open. fsync
    // comes last, so success means that the text was also flushed to storage.
    const bool written =
        ::fchmod(fd, mode) == 0 && WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    // close and unlink may change errno, so the cause of a failed write is kept here and put back
    // for the caller, which prints it.
    const int error = errno;
    if (::close(fd) != 0 && written) return false;
    if (!written) {
        ::unlink(file.c_str());
        errno = error;
    }
    return written;
}

// The program's key pair: read from its files, or made and written on first use.
std::variant<KeyPair, std::string> LoadOrMakeKeyPair(const fs::path& configFolder) {
    std::error_code ec;
    fs::create_directories(configFolder, ec);
    if (ec) return "cannot make " + configFolder.string() + ": " + ec.message();

    const fs::path secretFile = SecretKeyFile(configFolder);
    KeyPair keys;
    std::array<char, kZ85KeyLength + 1> publicKey{};
    std::array<char, kZ85KeyLength + 1> secretKey{};
    struct stat st {};
    // lstat does not follow links, so a dangling link counts as an existing file and goes to
    // ReadSecretKey, which refuses it. Any other lstat error also ends up there and is reported by
    // the open.
    if (::lstat(secretFile.c_str(), &st) != 0 && errno == ENOENT) {
        if (zmq_curve_keypair(publicKey.data(), secretKey.data()) != 0) {
            return std::string("cannot make a key pair: ") + zmq_strerror(zmq_errno());
        }
        // keys is filled only once the secret is in its file. On EEXIST it stays empty, which
        // sends the code below to the key already in the file and discards this pair.
        if (WriteNewFile(secretFile, std::string(secretKey.data()) + "\n", 0600)) {
            keys = {publicKey.data(), secretKey.data()};
        } else if (errno != EEXIST) {
            return "cannot write " + secretFile.string() + ": " + std::strerror(errno);
        }
        secretKey.fill('\0');
    }
    if (keys.secretKey.empty()) {
        // Made earlier, or by another instance of the program just now.
        if (auto refused = ReadSecretKey(secretFile, keys.secretKey)) return *refused;
        // The public half is computed from the secret one, so remote.pub is not needed as a source
        // and can be restored from remote.key alone.
        if (zmq_curve_public(publicKey.data(), keys.secretKey.c_str()) != 0) {
            return secretFile.string() + " does not hold a secret key (40 Z85 characters)";
        }
        keys.publicKey = publicKey.data();
    }

    // The public key beside it, for the user to hand to clients; rewritten
    // when missing or not the secret key's.
    const fs::path publicFile = PublicKeyFile(configFolder);
    std::ifstream in(publicFile);
    std::string shown;
    std::getline(in, shown);
    // A missing file leaves shown empty, which cannot equal a key, so the file is written anew.
    // The old one has to be unlinked first, as WriteNewFile refuses a name that exists.
    if (Trimmed(shown) != keys.publicKey) {
        ::unlink(publicFile.c_str());
        if (!WriteNewFile(publicFile, keys.publicKey + "\n", 0644)) {
            return "cannot write " + publicFile.string() + ": " + std::strerror(errno);
        }
    }
    return keys;
}

}  // namespace

std::filesystem::path DefaultRemoteConfigFolder() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    // An empty XDG_CONFIG_HOME counts as unset.
    if (configHome && *configHome) return fs::path(configHome) / "vantor4";
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "") / ".config" / "vantor4";
}

std::filesystem::path SecretKeyFile(const std::filesystem::path& configFolder) {
    return configFolder / "remote.key";
}

std::filesystem::path PublicKeyFile(const std::filesystem::path& configFolder) {
    return configFolder / "remote.pub";
}

std::filesystem::path AllowListFile(const std::filesystem::path& configFolder) {
    return configFolder / "remote-clients";
}

std::optional<std::string> TransportRefusal(const std::string& endpoint) {
    for (const std::string_view transport : {kIpc, kTcp}) {
        if (!endpoint.starts_with(transport)) continue;
        if (endpoint.size() == transport.size()) return endpoint + " names no address after its transport";
        return std::nullopt;
    }
    if (endpoint.find("://") == std::string::npos) {
        return endpoint + " names no transport: write tcp://HOST:PORT or ipc://PATH";
    }
    return endpoint + ": only tcp:// and ipc:// endpoints are accepted";
}

std::variant<EndpointAccess, std::string> PrepareEndpoint(
    const std::string& endpoint, const std::filesystem::path& configFolder) {
    EndpointAccess access;
    access.endpoint = endpoint;
    if (endpoint.starts_with(kIpc)) {
        const fs::path path = endpoint.substr(kIpc.size());
        if (path.empty()) return "ipc endpoint " + endpoint + ": refused: no path";
        // An abstract socket ("@name") has no file and no permissions: any
        // user on the machine could give commands.
        if (path.string()[0] == '@') {
            return "ipc endpoint " + endpoint +
                   ": refused: an abstract socket is open to every user";
        }
        // The socket file is made owner-only after the bind; in a folder that
        // nobody else may enter, nobody can reach it before that either.
        const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
        if (auto refused = PrepareEndpointFolder(folder)) {
            return "ipc endpoint " + endpoint + ": refused: " + *refused;
        }
        return access;
    }
    if (endpoint.starts_with(kTcp)) {
        // The allow-list comes first so that a refusal for want of it leaves no new key pair
        // behind. A list without keys is not refused: it gives an empty set, which matches no
        // client.
        auto allowed = ReadAllowList(configFolder);
        if (allowed.index() == 1) return "tcp endpoint " + endpoint + ": refused: " + std::get<1>(allowed);
        auto keys = LoadOrMakeKeyPair(configFolder);
        if (keys.index() == 1) return std::get<1>(keys);
        access.curve = true;
        access.publicKey = std::get<0>(keys).publicKey;
        access.secretKey = std::get<0>(keys).secretKey;
        access.allowedClients = std::move(std::get<0>(allowed));
        access.allowList = AllowListFile(configFolder);
        return access;
    }
    return "endpoint " + endpoint + ": refused: only ipc:// and tcp:// endpoints are accepted";
}

std::variant<std::set<std::string>, std::string> ReadAllowList(const std::filesystem::path& configFolder) {
    const fs::path file = AllowListFile(configFolder);
    struct stat st {};
    // A missing file gets a message that says what belongs there; any other stat failure is left
    // to the open below.
    if (::stat(file.c_str(), &st) != 0 && errno == ENOENT) {
        return "no allow-list at " + file.string() + " (one client public key per line)";
    }
    std::ifstream in(file);
    if (!in) return "cannot read " + file.string() + ": " + std::strerror(errno);
    std::set<std::string> keys;
    std::string line;
    // Blank and comment lines count too, so the number in a message is the one an editor shows.
    // One bad line rejects the whole list, and a key listed twice is held once.
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string key = Trimmed(line);
        if (key.empty() || key[0] == '#') continue;
        if (!IsZ85Key(key)) {
            return file.string() + " line " + std::to_string(number) +
                   ": not a client public key (40 Z85 characters)";
        }
        keys.insert(key);
    }
    return keys;
}

std::string ProgramPublicKey(const std::filesystem::path& configFolder, std::string& error) {
    // Asking for the key can create the folder and both key files, as preparing a tcp endpoint
    // does. error is left untouched on success.
    auto keys = LoadOrMakeKeyPair(configFolder);
    if (keys.index() == 1) {
        error = std::get<1>(keys);
        return {};
    }
    return std::get<0>(keys).publicKey;
}
