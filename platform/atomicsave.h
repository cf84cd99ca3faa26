#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fileio.h"

// Saves bytes to path so that a failed save never damages the file that was
// there: they go to a temporary file in the same folder, which is synced and
// renamed over the target once complete, and the folder is synced after.
// A replaced file keeps its permissions. A character device or a pipe is
// written in place instead (it cannot be replaced); a folder or anything
// else is refused. Saving through a symbolic link writes the file it names,
// made when missing, and keeps the link.
// "" on success, else the reason as a sentence ("No such file or directory.").
std::string SaveFileAtomically(const std::string& path, std::string_view bytes);

// One file of a set saved together.
struct FileToSave {
    std::string path;
    std::string_view bytes;
};

// The calls a save makes that fail when the disk does; tests hand in ones
// that fail.
struct SaveCalls {
    WriteCall write = ::write;
    int (*rename)(const char* from, const char* to) = ::rename;
};

// Saves files that belong together (a table and its sidecar) as
// SaveFileAtomically saves one, so that either all are replaced or none is:
// every file is written to its temporary first, and only once all are whole
// are they renamed over their targets. A rename that fails puts back the
// files already replaced (the ones that were there, or none), each of which
// is kept aside under a second name until all are in place. Devices and pipes
// are written last, once the files are in place; what they took cannot be
// taken back. "" on success, else the file that failed and why
// ("out.json: No space left on device."), and, when no file changed,
// "Nothing was written."
std::string SaveFilesTogether(const std::vector<FileToSave>& files, const SaveCalls& calls = {});

// The system's text for errno value err, as a sentence.
std::string SystemErrorSentence(int err);
