/*
 * Opens the remote-control dialog through the main window's own command and checks what it shows,
 * stores and puts into effect; a last test covers how command-line choices are laid over stored
 * ones. The dialog tests fill remoteChoice and set withRemote before Start(), then trigger the
 * command while a CWhenModal lambda reads the labels, edits fields and clicks OK. Afterwards they
 * compare what the lambda saw with the state of Frame().Remote() and, in the first test, with the
 * settings file.
 */
#include "app/remotecontroldialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "app/remotesettings.h"
#include "app/windowremote.h"
#include "apptestfixture.h"
#include "whenmodal.h"

namespace {

// The endpoint fields in their order: events, control, bridge.
QList<QLineEdit*> Fields(const QDialog& dialog) { return dialog.findChildren<QLineEdit*>(); }

// Adds nothing to AppTest; it gives these tests a suite name of their own.
class RemoteControlDialogTest : public AppTest {};

}  // namespace

// The dialog shows where the interface listens and the commands received;
// what OK keeps is stored and taken up at once while no run is under way.
TEST_F(RemoteControlDialogTest, ShowsTheEndpointsAndKeepsTheChoice) {
    // The ipc endpoints are paths in the test's own temp folder, so no network port has to be
    // free.
    remoteChoice.events = "ipc://" + (temp / "events").string();
    remoteChoice.control = "ipc://" + (temp / "control").string();
    withRemote = true;
    Start();
    const std::string moved = "ipc://" + (temp / "control2").string();
    QString shownState;
    CWhenModal<CRemoteControlDialog> answer([&](CRemoteControlDialog* shown) {
        // Gathered before the field is edited, so the text describes the endpoints in use when the
        // dialog opened.
        for (const QLabel* label : shown->findChildren<QLabel*>()) shownState += label->text() + "\n";
        QLineEdit* control = Fields(*shown)[1];
        control->setText(QString::fromStdString(moved));
        QTest::mouseClick(shown->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    Frame().Action(Command::kRemoteControl)->trigger();
    ASSERT_TRUE(answer.Acted());
    EXPECT_TRUE(shownState.contains(QString::fromStdString("listening on " + *remoteChoice.events))) << shownState.toStdString();
    EXPECT_TRUE(shownState.contains(QString::fromStdString("listening on " + *remoteChoice.control)));
    EXPECT_TRUE(shownState.contains("TTL bridge: not set"));

    // Both are needed: the address shows that the choice was taken over, the flag that the
    // interface really listens there without a restart.
    const RemoteControlState state = Frame().Remote()->State();
    EXPECT_EQ(state.control, moved);
    EXPECT_TRUE(state.controlListening);
    QSettings stored(SettingsFile(), QSettings::IniFormat);
    EXPECT_EQ(ReadRemoteSettings(stored).control, moved);
    // The command line's choice holds for its start only; the rest is as stored.
    EXPECT_EQ(ReadRemoteSettings(stored).events, *remoteChoice.events);
}

// OK refuses an endpoint that names no transport, saying why in the dialog
// and handing the keys back to the field; the bridge's state is shown.
TEST_F(RemoteControlDialogTest, RefusesAnEndpointWithoutItsTransportAndShowsTheBridge) {
    remoteChoice.events = "ipc://" + (temp / "events").string();
    remoteChoice.control = "ipc://" + (temp / "control").string();
    remoteChoice.ttlBridge = "ipc://" + (temp / "acquisition").string();
    withRemote = true;
    Start();
    // Hidden labels are left out, so a message counts only if the user could see it.
    const auto labels = [](const QDialog& dialog) {
        QString text;
        for (const QLabel* label : dialog.findChildren<QLabel*>()) {
            if (label->isVisible()) text += label->text() + "\n";
        }
        return text;
    };
    QString opened;
    QString refused;
    bool keptOpen = false;
    bool fieldHasTheKeys = false;
    CWhenModal<CRemoteControlDialog> answer([&](CRemoteControlDialog* shown) {
        opened = labels(*shown);
        QLineEdit* bridge = Fields(*shown)[2];
        QPushButton* ok = shown->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        bridge->setText("127.0.0.1:5556");
        QTest::mouseClick(ok, Qt::LeftButton);
        keptOpen = shown->isVisible();
        refused = labels(*shown);
        // Read before the entry is mended. The dialog's own focusWidget() is asked, which does not
        // depend on its window being the active one.
        fieldHasTheKeys = shown->focusWidget() == bridge;
        bridge->setText("tcp://127.0.0.1:5556");
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    Frame().Action(Command::kRemoteControl)->trigger();
    ASSERT_TRUE(answer.Acted());
    EXPECT_TRUE(opened.contains(QString::fromStdString("TTL bridge: sends valve changes to " + *remoteChoice.ttlBridge +
                                                       "; none answered yet")))
        << opened.toStdString();
    EXPECT_TRUE(keptOpen);
    EXPECT_TRUE(refused.contains("TTL bridge: 127.0.0.1:5556 names no transport: write tcp://HOST:PORT or ipc://PATH"))
        << refused.toStdString();
    EXPECT_TRUE(fieldHasTheKeys);
    EXPECT_EQ(Frame().Remote()->Options().ttlBridge, "tcp://127.0.0.1:5556");
}

// Stored settings are switched off and name events; the command line names control alone. The
// result is switched on, with events from the store and control from the command line. noRemote
// then wins, although the control endpoint is still given.
TEST(RemoteSettingsTest, TheCommandLineGoesOverTheStoredChoice) {
    RemoteOptions stored;
    stored.enabled = false;
    stored.events = "ipc:///a";
    RemoteChoice given;
    given.control = "ipc:///b";
    const RemoteOptions both = ApplyRemoteChoice(stored, given);
    EXPECT_TRUE(both.enabled) << "an endpoint given asks for the interface";
    EXPECT_EQ(both.events, "ipc:///a");
    EXPECT_EQ(both.control, "ipc:///b");
    given.noRemote = true;
    EXPECT_FALSE(ApplyRemoteChoice(stored, given).enabled);
}
