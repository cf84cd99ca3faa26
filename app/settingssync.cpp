/*
 * Flushes a QSettings to its file and turns the resulting status into a message that begins with
 * the file's name.
 */
#include "app/settingssync.h"

QString SyncSettings(QSettings& settings) {
    // Comes first, because status() can report a failed write only after it was tried.
    settings.sync();
    switch (settings.status()) {
        case QSettings::NoError: return {};
        case QSettings::AccessError: return settings.fileName() + QStringLiteral(" cannot be written");
        case QSettings::FormatError: return settings.fileName() + QStringLiteral(" is not a settings file");
    }
    return settings.fileName() + QStringLiteral(" cannot be written");
}
