#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <string>

// A write(2)-like call: writes up to size bytes and returns how many, or -1
// with errno set. The real one is ::write; tests hand in one that fails.
using WriteCall = ssize_t (*)(int fd, const void* data, std::size_t size);

// Writes all size bytes, carrying on after a partial write or an interrupted
// call. False with errno set when the file takes no more (EIO when a write
// took nothing without saying why).
bool WriteAll(int fd, const void* data, std::size_t size, WriteCall write = ::write);

// The folder part of a path: "a/b" gives "a", "/b" gives "/", "b" gives ".".
std::string FolderOf(const std::string& path);

// The extension of a path's file name with its dot, in lower case: "a/B.PDF"
// gives ".pdf", "a.b/c" and ".profile" give "".
std::string ExtensionOf(const std::string& path);
