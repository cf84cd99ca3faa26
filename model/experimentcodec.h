#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/document.h"

class CTAVIRDoc;

// The bytes of an experiment file: time stamp, experiment time, the interval
// list, the event table and the download image, as an object archive.
std::vector<std::uint8_t> EncodeExperiment(const CTAVIRDoc& doc);

// Reads those bytes into an emptied document. The document is changed only
// when the whole file was read; otherwise the result says why not.
DocumentIoResult DecodeExperiment(std::span<const std::uint8_t> bytes, CTAVIRDoc& doc);
