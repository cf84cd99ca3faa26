#pragma once

#include <string>

#include "cliexperimentfile.h"
#include "cliuiservices.h"
#include "commands.h"
#include "model/experimentdocument.h"

// An experiment document opened from a file (or standard input for "-") as
// the program opens it, with what the tool needs around it.
struct OpenedExperiment {
    CliUiServices ui;
    CCliExperimentFile file;
    CExperimentDocument doc{ui, file};

    // false, with the exit code set and the reason printed, when the file
    // cannot be opened.
    bool Open(const std::string& path, int& exitCode) {
        if (doc.OnOpenDocument(path)) return true;
        exitCode = Fail(kExitBadInput, ui.LastMessage());
        return false;
    }
};
