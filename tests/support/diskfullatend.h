#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

// A write call whose disk is full from a run record's end line on.
inline ssize_t FullFromTheEndLine(int fd, const void* data, std::size_t size) {
    if (std::string_view(static_cast<const char*>(data), size).starts_with("end,")) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, data, size);
}
