#pragma once

#include <QSettings>
#include <QString>

// Writes what was set to the settings' file now; why it could not be, or
// an empty text when it was.
QString SyncSettings(QSettings& settings);
