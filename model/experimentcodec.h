#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <vector>

#include "model/interval.h"
#include "model/sortablearray.h"
#include "model/valveevent.h"
#include "platform/document.h"

class CExperimentDocument;

// The bytes of an experiment file: time stamp, experiment time, the interval
// list, the event table and the download image, as an object archive.
std::vector<std::uint8_t> EncodeExperiment(const CExperimentDocument& doc);

// What an experiment file holds, decoded.
struct ExperimentContents {
    std::int64_t stamp = 0;
    std::int32_t experimentTime = 0;  // ms
    std::list<std::unique_ptr<CInterval>> units;
    CSortableArray<CValveEvent> events;
    std::vector<std::uint8_t> image;
};

// Decodes those bytes; on failure the result says why and contents is
// left as it was.
DocumentIoResult DecodeExperiment(std::span<const std::uint8_t> bytes, ExperimentContents& contents);

// Reads those bytes into an emptied document. The document is changed only
// when the whole file was read; otherwise the result says why not.
DocumentIoResult DecodeExperiment(std::span<const std::uint8_t> bytes, CExperimentDocument& doc);
