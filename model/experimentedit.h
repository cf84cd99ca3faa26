#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/interval.h"
#include "model/valveevent.h"

class CExperimentDocument;

// Everything an edit of the experiment can change, copied whole: the
// experiment time, every interval, the compiled event table and download
// image, and the channel selected. Putting it back gives the experiment
// exactly as it was, down to the bytes of its file.
struct ExperimentState {
    int expTime = 0;           // ms
    std::vector<CInterval> units;  // in creation order
    std::vector<CValveEvent> events;
    std::vector<std::uint8_t> image;
    int curChannel = 0;
};

// One edit as the user sees it (an interval drawn, an Apply, a paste), from
// construction to destruction: when it changed the experiment time or an
// interval, the event table and download image are compiled again from the
// intervals, and its name and the experiment before and after it go to the
// document's edit listener, so that it can be undone; when it changed
// nothing, the compiled table (a file's, as read) and the modified flag are
// left as they were. Edits made inside an edit are part of it.
class CExperimentEdit {
public:
    CExperimentEdit(CExperimentDocument& doc, std::string name);
    ~CExperimentEdit();
    CExperimentEdit(const CExperimentEdit&) = delete;
    CExperimentEdit& operator=(const CExperimentEdit&) = delete;

private:
    CExperimentDocument& m_doc;
    const std::string m_name;
    const bool m_bOutermost;
    bool m_bWasModified = false;
    ExperimentState m_before;
    std::vector<std::uint8_t> m_beforeContent;  // what the user edits, before the edit
};

// "Draw interval on channel 3": an edit's name for the channel at index nChannel.
std::string EditName(const char* what, int nChannel);
