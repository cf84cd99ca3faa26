#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/experimentserializer.h"

// Experiment files on disk. Reading takes the whole file (refusing files far
// larger than any experiment); writing goes to a temporary file in the same
// folder that replaces the target only once it has been written and flushed
// completely, so a failed save never damages the file that was there. A
// character device or a pipe is written in place instead (it cannot be
// replaced); a folder or anything else is refused. Saving through a symbolic
// link writes the file it names, made when missing, and keeps the link.
class CExperimentFile : public CExperimentSerializer {
public:
    // No experiment file comes near this size; a larger file is something else.
    static constexpr long long kMaxFileSize = 64LL * 1024 * 1024;

    // The whole file's bytes, refusing what is not a file or far too large.
    // Opening never waits: a FIFO or a device is refused at once.
    static DocumentIoResult ReadBytes(const std::string& path, std::vector<std::uint8_t>& bytes);

    // Why path is no experiment file, found without opening it ("/tmp/f is a
    // FIFO, not an experiment file", "/x.kdx: No such file or directory");
    // "" for a regular file of a size an experiment can have, or a link to one.
    static std::string WhyNotReadable(const std::string& path);

    DocumentIoResult Read(const std::string& path, CExperimentDocument& doc) override;
    DocumentIoResult Write(const std::string& path, const CExperimentDocument& doc) override;
};
