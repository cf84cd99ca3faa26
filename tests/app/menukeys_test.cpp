#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include "apptestfixture.h"
#include "setup/setupform.h"
#include "setup/timeentry.h"
#include "setup/timetablecelleditor.h"
#include "setup/timetablelist.h"

namespace {

// The Setup Window's controls by name, as the keys are pressed in them.
std::vector<std::pair<std::string, QWidget*>> SetupControls(CSetupForm& form) {
    std::vector<std::pair<std::string, QWidget*>> controls;
    for (int i = 0; i < 4; ++i) controls.emplace_back("time field " + std::to_string(i), &form.TimeCtrl().Field(i));
    controls.emplace_back("channel box", &form.ChannelBox());
    controls.emplace_back("drug box", &form.DrugEdit());
    controls.emplace_back("timetable", &form.Timetable());
    for (QPushButton* button : form.findChildren<QPushButton*>()) {
        controls.emplace_back(button->text().toStdString() + " button", button);
    }
    return controls;
}

// The menu bar's menu that is open now, or nullptr.
QMenu* OpenMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

}  // namespace

// Alt and a menu's underlined letter open that menu from every control of
// the Setup Window, also where leaving the control applies the setup (the
// drug box with a new name in it), and the program goes on.
TEST_F(AppTest, TheMenusAltKeysOpenTheirMenusFromEverySetupWindowControl) {
    Start(std::nullopt, true, false);  // Qt's own window services, as the user has them
    Frame().Action(Command::kFileNew)->trigger();
    CExperimentDocument& doc = *app->GetActiveDoc();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
    CSetupForm& form = *app->SetupForm();
    form.TimeCtrl().SetTime(60'000);
    form.TakeTypedTime();
    ASSERT_EQ(doc.ExperimentTime(), 60'000);
    form.Timetable().InsertTimeRow(0, "00:00:10.00", "00:00:20.00");

    std::vector<std::pair<std::string, QWidget*>> controls = SetupControls(form);
    ASSERT_EQ(controls.size(), 10u);
    // The timetable's in-place editor is a control of its own while it is open.
    controls.emplace_back("cell editor", nullptr);

    const std::vector<std::pair<Qt::Key, QString>> menus = {
        {Qt::Key_E, "&Experiment"}, {Qt::Key_O, "&Operation"}, {Qt::Key_W, "&Windows"}, {Qt::Key_H, "&Help"}};
    int name = 0;
    for (auto& [control, widget] : controls) {
        for (const auto& [key, title] : menus) {
            SCOPED_TRACE(control + ", Alt+" + title.mid(1, 1).toStdString());
            if (control == "cell editor") {
                widget = form.Timetable().EditCell(0, 0);
                ASSERT_NE(widget, nullptr);
            }
            widget->setFocus(Qt::OtherFocusReason);
            ASSERT_TRUE(WaitUntil([&] { return widget->isAncestorOf(QApplication::focusWidget()) ||
                                               QApplication::focusWidget() == widget; }));
            // A new drug name waits in its box, to be applied when the box is left.
            if (control == "drug box") {
                form.DrugEdit().selectAll();
                QTest::keyClicks(&form.DrugEdit(), QString("Drug %1").arg(++name));
            }

            QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
            QMenu* menu = OpenMenu();
            ASSERT_NE(menu, nullptr) << "no menu opened";
            EXPECT_EQ(menu->title(), title);
            QTest::keyClick(menu, Qt::Key_Escape);
            EXPECT_TRUE(WaitUntil([] { return OpenMenu() == nullptr; }));
            QTest::keyClick(Frame().menuBar(), Qt::Key_Escape);  // the menu bar lets the keyboard go
        }
    }
    EXPECT_EQ(app->GetActiveDoc(), &doc);
    EXPECT_TRUE(Frame().isVisible());

    // Leaving the drug box for another control still applies the name in it.
    form.DrugEdit().setFocus(Qt::OtherFocusReason);
    form.DrugEdit().selectAll();
    QTest::keyClicks(&form.DrugEdit(), "Ringer");
    form.Timetable().setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(doc.Intervals().size(), 1u);
    EXPECT_EQ(doc.Intervals().front()->Drug(), "Ringer");
}
