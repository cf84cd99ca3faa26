#pragma once

#include <sys/stat.h>

#include <filesystem>

// The permission bits of path itself (a link is not followed).
inline mode_t ModeOf(const std::filesystem::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}
