#pragma once

#include <QSettings>
#include <QString>

#include "model/transitrig.h"

class CExperimentDocument;

// The computer's rig and whether runs compensate its transit delays: read
// from the settings at start, stored at once on every change, and handed to
// the open experiment, which draws the rig and runs with it.
class CTransitChoice {
public:
    explicit CTransitChoice(QSettings& settings);

    const TransitSettings& Current() const { return m_current; }
    // What of the stored rig was set aside as it was read; empty when nothing.
    const QString& ReadProblem() const { return m_readProblem; }
    // Stores the new choice and hands it to doc (may be nullptr); the
    // settings' write problem, empty when none.
    QString Set(const TransitSettings& choice, CExperimentDocument* doc);
    // Hands the choice to an experiment as it opens.
    void HandTo(CExperimentDocument& doc) const;

    // What the status bar says while compensation is on (empty when off):
    // the pre-roll the open experiment's runs begin with.
    static QString StatusText(const TransitSettings& choice, const CExperimentDocument* doc);

private:
    QSettings& m_settings;
    QString m_readProblem;
    TransitSettings m_current;
};
