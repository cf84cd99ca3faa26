/*
 * Opens the user's settings, first filling a default store that has no file yet from the earlier
 * location. Given a file name, it opens just that INI file and leaves both default locations
 * alone.
 */
#include "app/usersettings.h"

#include <QFileInfo>

namespace {

const char* const kSettingsFolder = "vantor4";
const char* const kSettingsName = "vantor4";
const char* const kEarlierSettingsFolder = "Local AppWizard-Generated Applications";
const char* const kEarlierSettingsName = "Vantor-4";

}  // namespace

bool CarryOverSettings(const QSettings& from, QSettings& to) {
    if (QFileInfo::exists(to.fileName())) return false;
    const QStringList keys = from.allKeys();
    if (keys.isEmpty()) return false;
    for (const QString& key : keys) to.setValue(key, from.value(key));
    // Writes the file now; once it exists, the check above keeps later starts from copying old
    // values over newer ones.
    to.sync();
    return true;
}

std::unique_ptr<QSettings> OpenUserSettings(const QString& file) {
    if (!file.isEmpty()) return std::make_unique<QSettings>(file, QSettings::IniFormat);
    auto settings = std::make_unique<QSettings>(QString::fromUtf8(kSettingsFolder), QString::fromUtf8(kSettingsName));
    const QSettings earlier(QString::fromUtf8(kEarlierSettingsFolder), QString::fromUtf8(kEarlierSettingsName));
    CarryOverSettings(earlier, *settings);
    return settings;
}
