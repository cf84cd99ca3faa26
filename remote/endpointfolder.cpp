#include "remote/endpointfolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

std::filesystem::path EndpointFolderFor(const std::string& runtimeDir, unsigned uid) {
    if (!runtimeDir.empty()) return std::filesystem::path(runtimeDir) / "vantor4";
    return "/tmp/vantor4-" + std::to_string(uid);
}

std::filesystem::path DefaultEndpointFolder() {
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    return EndpointFolderFor(runtimeDir ? runtimeDir : "", ::getuid());
}

std::optional<std::string> PrepareEndpointFolder(const std::filesystem::path& folder) {
    const std::string path = folder.string();
    // mkdir does not follow a link at the path, and the checks below read
    // the path itself (lstat): a link planted there is refused, not used.
    const bool made = ::mkdir(path.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) return "cannot make " + path + ": " + std::strerror(errno);
    // A umask may take the owner's own bits too; the folder is 0700 whatever it is.
    if (made && ::chmod(path.c_str(), 0700) != 0) return "cannot make " + path + " private: " + std::strerror(errno);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "cannot read " + path + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return path + " is not a folder";
    if (st.st_uid != ::getuid()) return path + " belongs to another user";
    if ((st.st_mode & 077) != 0) return path + " may be entered by other users (mode must be 0700)";
    return std::nullopt;
}

std::string EventsEndpoint(const std::filesystem::path& folder) { return "ipc://" + (folder / "events").string(); }

std::string ControlEndpoint(const std::filesystem::path& folder) { return "ipc://" + (folder / "control").string(); }
