#pragma once

#include "model/experimentfile.h"

// Experiment files as the program keeps them, and "-" for standard input
// (read) or standard output (write).
class CCliExperimentFile : public CExperimentSerializer {
public:
    DocumentIoResult Read(const std::string& path, CExperimentDocument& doc) override;
    DocumentIoResult Write(const std::string& path, const CExperimentDocument& doc) override;

private:
    CExperimentFile m_file;
};
