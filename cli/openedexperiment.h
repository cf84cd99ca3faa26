#pragma once

#include <string>

#include "cliexperimentfile.h"
#include "cliuiservices.h"
#include "commands.h"
#include "model/experimentdocument.h"

// An experiment document opened from a file (or standard input for "-") as
// the program opens it, with what the tool needs around it.
struct OpenedExperiment {
    // engine: the controller's, for the commands that use one; none for the
    // commands that only read and write files.
    explicit OpenedExperiment(CRunEngine* engine = nullptr) : doc(ui, file, engine) {}

    CliUiServices ui;
    CCliExperimentFile file;
    CExperimentDocument doc;

    // false, with the exit code set and the reason printed, when the file
    // cannot be opened.
    // With an engine the controller is reset to Manual, as the program does.
    bool Open(const std::string& path, int& exitCode) {
        if (doc.OnOpenDocument(path)) {
            if (doc.Engine()) doc.ResetRunState();
            return true;
        }
        exitCode = Fail(kExitBadInput, ui.LastMessage());
        return false;
    }
};
