#pragma once

#include <memory>

#include <QSettings>
#include <QString>

// The user's settings (recent files, the after-stop choice, the rig, the
// remote choice): ~/.config/vantor4/vantor4.conf, or the INI file given
// instead (tests). Settings an earlier version kept under
// ~/.config/Local AppWizard-Generated Applications/Vantor-4.conf are carried
// over the first time, so that no user loses them.
std::unique_ptr<QSettings> OpenUserSettings(const QString& file = {});

// Copies every key of `from` into `to` when `to` has never been written (its
// file does not exist yet); whether it copied anything. `from` is left as it is.
bool CarryOverSettings(const QSettings& from, QSettings& to);
