#pragma once

#include <string>

class CTAVIRDoc;

// The experiment as JSON: its fields, intervals, compiled events and
// download image, with floats printed so they read back exactly.
std::string ExperimentToJson(const CTAVIRDoc& doc);
