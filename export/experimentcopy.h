#pragma once

#include <memory>

#include "model/experimentdocument.h"
#include "model/experimentfile.h"
#include "platform/unattendeduiservices.h"

// A document of its own holding a copy of an experiment's content (its
// experiment time, intervals, title, file and rig), so that it can be laid
// out and drawn anew without touching the geometry of the one it was made
// from, which the time line draws by. It talks to no controller and asks the
// user nothing; no channel is selected.
class CExperimentCopy {
public:
    explicit CExperimentCopy(const CExperimentDocument& source);
    CExperimentCopy(const CExperimentCopy&) = delete;
    CExperimentCopy& operator=(const CExperimentCopy&) = delete;

    CExperimentDocument& Doc() { return m_doc; }

private:
    CUnattendedUiServices m_ui;  // nobody to ask: every question is answered Cancel
    CExperimentFile m_file;
    CExperimentDocument m_doc;
};
