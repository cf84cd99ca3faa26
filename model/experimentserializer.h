#pragma once

#include <string>

#include "platform/document.h"

class CTAVIRDoc;

// Reads and writes the experiment file. Read fills an emptied document;
// Write leaves any existing file untouched unless the whole file was written.
class CExperimentSerializer {
public:
    virtual ~CExperimentSerializer() = default;

    virtual DocumentIoResult Read(const std::string& path, CTAVIRDoc& doc) = 0;
    virtual DocumentIoResult Write(const std::string& path, const CTAVIRDoc& doc) = 0;
};
