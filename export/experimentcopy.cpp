#include "export/experimentcopy.h"

CExperimentCopy::CExperimentCopy(const CExperimentDocument& source) : m_doc(m_ui, m_file) {
    m_doc.OnNewDocument();
    m_doc.m_nCurChannel = -1;
    m_doc.m_nExpTime = source.m_nExpTime;
    for (const auto& unit : source.m_units) m_doc.m_units.push_back(std::make_unique<CInterval>(*unit));
    m_doc.m_transit = source.m_transit;
    m_doc.m_strTitle = source.m_strTitle;
    m_doc.m_strPath = source.m_strPath;
}
