#pragma once

#include <functional>
#include <string>
#include <vector>

#include "model/experimentdocument.h"
#include "model/experimentserializer.h"

// Stands in for the experiment file: reads run a scripted action, writes are
// recorded and answer with a scripted result.
class FakeSerializer : public CExperimentSerializer {
public:
    DocumentIoResult Read(const std::string& path, CExperimentDocument& doc) override {
        reads.push_back(path);
        return onRead ? onRead(doc) : DocumentIoResult::Failure("no such file");
    }
    DocumentIoResult Write(const std::string& path, const CExperimentDocument&) override {
        writes.push_back(path);
        return writeResult;
    }

    std::function<DocumentIoResult(CExperimentDocument&)> onRead;
    DocumentIoResult writeResult = DocumentIoResult::Success();
    std::vector<std::string> reads;
    std::vector<std::string> writes;
};

// An interval with its times set, as the timetable or a file makes one.
inline std::unique_ptr<CInterval> MakeUnit(int channel, int start, int stop,
                                       std::string_view drug = {}) {
    auto unit = std::make_unique<CInterval>(channel);
    unit->SetTimes(start, stop);
    unit->SetDrug(drug);
    return unit;
}
