/*
 * Fills a fresh document with the source's content, through the document's own setters.
 */
#include "export/experimentcopy.h"

// m_ui and m_file are declared before m_doc because its constructor takes them.
CExperimentCopy::CExperimentCopy(const CExperimentDocument& source) : m_doc(m_ui, m_file) {
    m_doc.OnNewDocument();
    m_doc.SelectChannel(-1);
    m_doc.SetExperimentTime(source.ExperimentTime());
    for (const auto& unit : source.Intervals()) m_doc.AddInterval(*unit);
    m_doc.SetTransit(source.Transit());
    m_doc.SetTitle(source.Title());
    m_doc.SetPath(source.Path());
}
