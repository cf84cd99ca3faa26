#pragma once

#include <string>

#include "run/runrecorder.h"

// Problems found while a command works on, on standard error: "vantor4-cli: " and the text.
void PrintProblem(const std::string& text);
// A run record that cannot be written, or was left incomplete.
void PrintRecordProblem(const RecordProblem& problem);
