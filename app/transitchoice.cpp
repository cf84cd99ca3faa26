/*
 * Keeps one current choice in step with the settings file and the open experiment. Set replaces
 * m_current first, because HandTo passes on that member.
 */
#include "app/transitchoice.h"

#include "app/rigsettings.h"
#include "app/settingssync.h"
#include "model/experimentdocument.h"

// m_readProblem is declared before m_current and so already exists when ReadRigSettings fills it;
// the declarations must keep that order.
CTransitChoice::CTransitChoice(QSettings& settings)
    : m_settings(settings), m_current(ReadRigSettings(settings, &m_readProblem)) {}

QString CTransitChoice::Set(const TransitSettings& choice, CExperimentDocument* doc) {
    m_current = choice;
    WriteRigSettings(m_settings, choice);
    if (doc) {
        HandTo(*doc);
        doc->UpdateAllViews(nullptr, Hint::kTransit);
    }
    // A failed write is only reported: the new choice stays in use.
    return SyncSettings(m_settings);
}

void CTransitChoice::HandTo(CExperimentDocument& doc) const { doc.SetTransit(m_current); }

QString CTransitChoice::StatusText(const TransitSettings& choice, const CExperimentDocument* doc) {
    if (!choice.compensate) return {};
    // Without an experiment, every channel counts as unused.
    const std::array<bool, kTransitChannels> used = doc ? doc->UsedChannels() : std::array<bool, kTransitChannels>{};
    return QStringLiteral("Transit delay compensated: pre-roll %1 s")
        .arg(QString::fromStdString(FormatDelaySeconds(PreRollMs(choice.rig, used))));
}
