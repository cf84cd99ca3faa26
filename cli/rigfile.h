#pragma once

#include <string>

#include "model/transitrig.h"

// The rig file: the tubing between the valves and the chamber, or each
// channel's transit delay, as JSON. Either
//   {"flow_ml_per_min": 2, "shared_ul": 150,
//    "line_ul": [350, 350, 300, 300, 250, 250, 0, 0], "chamber_ul": 1000}
// (chamber_ul optional; the delays follow from the volumes), or
//   {"delay_s": [15, 15, 13.5, 0, 0, 0, 0, 0]}
// (optionally with flow_ml_per_min and chamber_ul, for the exchange time).
// Read strictly: anything else is refused with one line that names the file
// and what is wrong with it.

// The rig in text read from the file called name; the error starts with name.
Checked<TransitRig> ParseRigFile(const std::string& name, const std::string& text);

// The rig in the file at path ("-": standard input).
Checked<TransitRig> ReadRigFile(const std::string& path);

// What a command is told about transit delays: the rig file (empty: none,
// every delay 0) and whether the valves move earlier by the delays.
struct TransitOptions {
    std::string rigFile;
    bool compensate = false;
};

// The settings the options make, reading the rig file; experimentPath is
// the experiment the command reads too (empty: none), which cannot share
// standard input with the rig.
Checked<TransitSettings> ReadTransit(const TransitOptions& options, const std::string& experimentPath = {});
