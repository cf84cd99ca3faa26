/*
 * Checks that user settings are stored under the program's own name, and that an earlier file's
 * values are carried into a new file just once. INI files in a temporary directory play both
 * parts. The new file is opened again after its first QSettings has gone, as a restarted program
 * would.
 */
#include "app/usersettings.h"

#include <gtest/gtest.h>

#include "tempdir.h"

namespace {

QString PathOf(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

}  // namespace

TEST(UserSettingsTest, LiveUnderTheProgramsOwnName) {
    EXPECT_TRUE(OpenUserSettings()->fileName().endsWith(QStringLiteral("/vantor4/vantor4.conf")));
}

TEST(UserSettingsTest, EarlierSettingsAreCarriedOverOnceAndNeverOverNewOnes) {
    TempDir dir;
    QSettings earlier(PathOf(dir / "earlier.conf"), QSettings::IniFormat);
    earlier.setValue(QStringLiteral("Recent File List/File1"), QStringLiteral("/data/a.kdx"));
    earlier.setValue(QStringLiteral("AfterStop/state"), 2);
    earlier.sync();

    {
        QSettings now(PathOf(dir / "now.conf"), QSettings::IniFormat);
        EXPECT_TRUE(CarryOverSettings(earlier, now));
        EXPECT_EQ(now.value(QStringLiteral("Recent File List/File1")).toString(), QStringLiteral("/data/a.kdx"));
        EXPECT_EQ(now.value(QStringLiteral("AfterStop/state")).toInt(), 2);
        // Zero differs from the earlier 2, so a second carry-over that overwrote it would show.
        // The scope ends next, and QSettings writes its pending changes when destroyed.
        now.setValue(QStringLiteral("AfterStop/state"), 0);
    }
    // Once the new settings exist, what the user changed there stays.
    QSettings again(PathOf(dir / "now.conf"), QSettings::IniFormat);
    EXPECT_FALSE(CarryOverSettings(earlier, again));
    EXPECT_EQ(again.value(QStringLiteral("AfterStop/state")).toInt(), 0);
    EXPECT_EQ(earlier.value(QStringLiteral("AfterStop/state")).toInt(), 2);

    // Nothing to carry: no file is made.
    QSettings none(PathOf(dir / "none.conf"), QSettings::IniFormat);
    QSettings fresh(PathOf(dir / "fresh.conf"), QSettings::IniFormat);
    EXPECT_FALSE(CarryOverSettings(none, fresh));
    EXPECT_FALSE(std::filesystem::exists(dir / "fresh.conf"));
}
