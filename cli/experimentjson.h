#pragma once

#include <string>

class CExperimentDocument;

// The experiment as JSON: its fields, intervals, compiled events and
// download image, with floats printed so they read back exactly.
std::string ExperimentToJson(const CExperimentDocument& doc);
