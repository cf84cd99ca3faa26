/*
 * Lets experiments be read from standard input and written to standard output. A path other than
 * "-" goes to m_file unchanged; "-" pairs the stream helpers with DecodeExperiment and
 * EncodeExperiment.
 */
#include "cliexperimentfile.h"

#include "model/experimentcodec.h"
#include "standardstreams.h"

DocumentIoResult CCliExperimentFile::Read(const std::string& path, CExperimentDocument& doc) {
    if (path != kStandardStream) return m_file.Read(path, doc);
    std::string bytes, error;
    // Standard input gets the same size limit as CExperimentFile declares, so an endless pipe
    // cannot fill memory.
    if (!ReadWhole(path, std::size_t(CExperimentFile::kMaxFileSize), bytes, error)) {
        return DocumentIoResult::Failure(error + ".");
    }
    return DecodeExperiment({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, doc);
}

DocumentIoResult CCliExperimentFile::Write(const std::string& path, const CExperimentDocument& doc) {
    if (path != kStandardStream) return m_file.Write(path, doc);
    const std::vector<std::uint8_t> bytes = EncodeExperiment(doc);
    std::string error;
    if (!WriteStandardOutput({bytes.begin(), bytes.end()}, error)) return DocumentIoResult::Failure(error + ".");
    return DocumentIoResult::Success();
}
