#pragma once

#include <cstdint>
#include <istream>
#include <string_view>

// A file as /proc/locks names it: the device numbers of the filesystem that
// holds it (st_dev, not the device a node stands for) and its inode.
struct LockedFileId {
    unsigned major = 0;
    unsigned minor = 0;
    std::uint64_t inode = 0;
};

// The process holding a flock on the file according to one /proc/locks line
// ("N: FLOCK  ADVISORY  WRITE PID MAJ:MIN:INODE 0 EOF", major and minor in
// hex); 0 when the line is about another file, another kind of lock, or a
// process still waiting for the lock ("->").
int FlockHolderInLine(std::string_view line, const LockedFileId& file);

// The first flock holder of the file in a /proc/locks listing; -1 when none is listed.
int FindFlockHolder(std::istream& locks, const LockedFileId& file);
