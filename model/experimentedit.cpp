#include "model/experimentedit.h"

#include "model/tavirdoc.h"

CExperimentEdit::CExperimentEdit(CTAVIRDoc& doc, std::string name)
    : m_doc(doc), m_name(std::move(name)), m_bOutermost(doc.m_nEditDepth++ == 0) {
    if (!m_bOutermost) return;
    m_bWasModified = doc.IsModified();
    m_before = doc.CaptureState();
}

CExperimentEdit::~CExperimentEdit() {
    --m_doc.m_nEditDepth;
    if (!m_bOutermost) return;
    ExperimentState after = m_doc.CaptureState();
    if (after.content == m_before.content) {
        // Nothing to undo, and nothing to save.
        m_doc.SetModifiedFlag(m_bWasModified);
        return;
    }
    if (m_doc.m_editListener) m_doc.m_editListener(m_name, std::move(m_before), std::move(after));
}

std::string EditName(const char* what, int nChannel) {
    return std::string(what) + " on channel " + std::to_string(nChannel + 1);
}
