#pragma once

#include <sys/un.h>

#include <string>

// Fills address for the Unix socket at path; false (errno ENAMETOOLONG) when
// the path does not fit in one.
bool UnixSocketAddress(const std::string& path, sockaddr_un& address);

// Listens on a Unix stream socket at path that only this user may connect
// to (mode 0600); a stale socket left there is replaced. The descriptor, or
// -1 with errno set.
int ListenPrivately(const std::string& path, int backlog);
