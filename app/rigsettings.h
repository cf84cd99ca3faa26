#pragma once

#include <QSettings>
#include <QString>

#include "model/transitrig.h"

// The ranges the rig's entries are kept in, by the Rig dialog's fields and
// when the stored rig is read back.
constexpr double kRigMaxFlowMlPerMin = 100;
constexpr double kRigMaxVolumeUl = 100'000;
constexpr double kRigMinChamberUl = 0.1;

// The rig and whether runs compensate for it, kept in the settings under
// "Rig/" because the tubing belongs to this computer. Nothing stored: no rig
// (every delay 0) and no compensation. A stored rig that is damaged or out
// of range is not used at all (no rig), except for a damaged chamber volume,
// which only drops the chamber, and a damaged "Compensate", which reads as
// off. problem, when given, says what was set aside (empty when nothing was).
TransitSettings ReadRigSettings(const QSettings& settings, QString* problem = nullptr);
void WriteRigSettings(QSettings& settings, const TransitSettings& transit);
