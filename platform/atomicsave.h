#pragma once

#include <string>
#include <string_view>

// Saves bytes to path so that a failed save never damages the file that was
// there: they go to a temporary file in the same folder, which is synced and
// renamed over the target once complete, and the folder is synced after.
// A replaced file keeps its permissions. A character device or a pipe is
// written in place instead (it cannot be replaced); a folder or anything
// else is refused. Saving through a symbolic link writes the file it names,
// made when missing, and keeps the link.
// "" on success, else the reason as a sentence ("No such file or directory.").
std::string SaveFileAtomically(const std::string& path, std::string_view bytes);

// The system's text for errno value err, as a sentence.
std::string SystemErrorSentence(int err);
