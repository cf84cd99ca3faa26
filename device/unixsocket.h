#pragma once

#include <sys/un.h>

#include <string>

// Fills address for the Unix socket at path; false (errno ENAMETOOLONG) when
// the path does not fit in one.
bool UnixSocketAddress(const std::string& path, sockaddr_un& address);

// Listens on a Unix stream socket at path that only this user may connect
// to (mode 0600, set without touching the process's umask). A stale socket
// left there (nobody accepting) is replaced; one that a program is listening
// on is not (errno EADDRINUSE), nor is anything else there (EEXIST). The
// descriptor, or -1 with errno set.
int ListenPrivately(const std::string& path, int backlog);
