#include "model/experimentedit.h"

#include "model/archivewriter.h"
#include "model/experimentdocument.h"

namespace {

// What the user edits, as the file holds it: the experiment time and every
// interval. The compiled table follows from them.
std::vector<std::uint8_t> EditedContent(const CExperimentDocument& doc) {
    CArchiveWriter content;
    content.WriteI32(doc.ExperimentTime());
    for (const auto& unit : doc.Intervals()) unit->Serialize(content);
    return content.Bytes();
}

}  // namespace

CExperimentEdit::CExperimentEdit(CExperimentDocument& doc, std::string name)
    : m_doc(doc), m_name(std::move(name)), m_bOutermost(doc.m_nEditDepth++ == 0) {
    if (!m_bOutermost) return;
    m_bWasModified = doc.IsModified();
    m_before = doc.CaptureState();
    m_beforeContent = EditedContent(doc);
}

CExperimentEdit::~CExperimentEdit() {
    --m_doc.m_nEditDepth;
    if (!m_bOutermost) return;
    if (EditedContent(m_doc) == m_beforeContent) {
        // Nothing to undo, and nothing to save.
        m_doc.SetModifiedFlag(m_bWasModified);
        return;
    }
    // What is saved, downloaded and run follows the intervals at once.
    m_doc.CompileEvents();
    if (m_doc.m_editListener)
        m_doc.m_editListener(m_name, std::move(m_before), m_doc.CaptureState());
}

std::string EditName(const char* what, int nChannel) {
    return std::string(what) + " on channel " + std::to_string(nChannel + 1);
}
