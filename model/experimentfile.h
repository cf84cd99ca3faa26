#pragma once

#include "model/experimentserializer.h"

// Experiment files on disk. Reading takes the whole file (refusing files far
// larger than any experiment); writing goes to a temporary file in the same
// folder that replaces the target only once it has been written and flushed
// completely, so a failed save never damages the file that was there. A
// character device or a pipe is written in place instead (it cannot be
// replaced); a folder or anything else is refused.
class CExperimentFile : public CExperimentSerializer {
public:
    // No experiment file comes near this size; a larger file is something else.
    static constexpr long long kMaxFileSize = 64LL * 1024 * 1024;

    DocumentIoResult Read(const std::string& path, CTAVIRDoc& doc) override;
    DocumentIoResult Write(const std::string& path, const CTAVIRDoc& doc) override;
};
