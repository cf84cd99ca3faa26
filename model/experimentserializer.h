#pragma once

#include <string>

#include "platform/document.h"

class CExperimentDocument;

// Reads and writes the experiment file. Read fills an emptied document;
// Write leaves any existing file untouched unless the whole file was written.
class CExperimentSerializer {
public:
    virtual ~CExperimentSerializer() = default;

    virtual DocumentIoResult Read(const std::string& path, CExperimentDocument& doc) = 0;
    virtual DocumentIoResult Write(const std::string& path, const CExperimentDocument& doc) = 0;
};
