/*
 * Puts CQtUiServices through real Qt dialogs and checks what they show and what the calls give
 * back. A call that opens a dialog blocks until that dialog is closed, so the test first sets up a
 * CWhenModal with a lambda that reads and answers the dialog, and then makes the call. The lambda
 * copies what it saw into locals of the test, and the checks run after the call has returned,
 * starting from Acted(), which tells whether the lambda ran. The filter conversion and the repaint
 * of the main window need no dialog and are called directly.
 */
#include "app/qtuiservices.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "whenmodal.h"

namespace {

// Each button set and icon as Qt shows them, and the answer of the button pressed.
TEST(QtUiServicesTest, MessageBoxShowsTheButtonsAndIconAndReturnsTheButtonPressed) {
    // The first two fields go into the call, the qt fields are what the box must show, press is
    // the button the test clicks and answer is what the call must then return.
    struct Case {
        MessageButtons buttons;
        MessageIcon icon;
        QMessageBox::StandardButtons qtButtons;
        QMessageBox::Icon qtIcon;
        QMessageBox::StandardButton qtDefault;
        QMessageBox::StandardButton press;
        MessageAnswer answer;
    };
    using B = QMessageBox;
    // In several rows the button pressed is not the default one, as Cancel in the OkCancel row, so
    // a call that simply answered with the default button would fail there.
    const Case cases[] = {
        {MessageButtons::Ok, MessageIcon::None, B::Ok, B::NoIcon, B::Ok, B::Ok, MessageAnswer::Ok},
        {MessageButtons::Ok, MessageIcon::Information, B::Ok, B::Information, B::Ok, B::Ok, MessageAnswer::Ok},
        {MessageButtons::OkCancel, MessageIcon::Warning, B::Ok | B::Cancel, B::Warning, B::Ok, B::Cancel,
         MessageAnswer::Cancel},
        {MessageButtons::YesNo, MessageIcon::Question, B::Yes | B::No, B::Question, B::Yes, B::No,
         MessageAnswer::No},
        {MessageButtons::YesNo, MessageIcon::Error, B::Yes | B::No, B::Critical, B::Yes, B::Yes,
         MessageAnswer::Yes},
        {MessageButtons::YesNoCancel, MessageIcon::Question, B::Yes | B::No | B::Cancel, B::Question, B::Yes,
         B::Cancel, MessageAnswer::Cancel},
        {MessageButtons::RetryCancel, MessageIcon::Question, B::Retry | B::Cancel, B::Question, B::Retry,
         B::Retry, MessageAnswer::Retry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "buttons " << int(c.buttons) << ", icon " << int(c.icon));
        CQtUiServices ui;
        QMessageBox::StandardButtons shownButtons;
        QMessageBox::Icon shownIcon{};
        // After the call these two are compared as addresses and not dereferenced, because the box
        // need not outlive the call that showed it.
        QAbstractButton* shownDefault = nullptr;
        QAbstractButton* expectedDefault = nullptr;
        QString shownText;
        QString shownCaption;
        CWhenModal<QMessageBox> answer([&](QMessageBox* box) {
            shownButtons = box->standardButtons();
            shownIcon = box->icon();
            shownDefault = box->defaultButton();
            expectedDefault = box->button(c.qtDefault);
            shownText = box->text();
            shownCaption = box->windowTitle();
            // The click ends the box, so it has to come after the readings above.
            box->button(c.press)->click();
        });
        // The texts keep their trailing blanks and are never read as markup.
        const MessageAnswer got = ui.MessageBox("Vantor-4 Disconnected! ", "Vantor-4 <b>", c.buttons, c.icon);
        // Without this check a lambda that did not run would leave both default-button pointers
        // null, and they would compare equal.
        ASSERT_TRUE(answer.Acted());
        EXPECT_EQ(got, c.answer);
        EXPECT_EQ(shownButtons, c.qtButtons);
        EXPECT_EQ(shownIcon, c.qtIcon);
        EXPECT_EQ(shownDefault, expectedDefault);
        EXPECT_EQ(shownText, "Vantor-4 Disconnected! ");
        EXPECT_EQ(shownCaption, "Vantor-4 <b>");
    }
}

// Escape, and a box ended by the program (the window going away), answer alike.
TEST(QtUiServicesTest, EscapeAnswersCancelOrNoOrOk) {
    struct Case {
        MessageButtons buttons;
        MessageAnswer answer;
    };
    // The expected answer is Cancel where the set has that button, No for YesNo, and Ok where it
    // is the sole button.
    const Case cases[] = {
        {MessageButtons::Ok, MessageAnswer::Ok},
        {MessageButtons::OkCancel, MessageAnswer::Cancel},
        {MessageButtons::YesNo, MessageAnswer::No},
        {MessageButtons::YesNoCancel, MessageAnswer::Cancel},
        {MessageButtons::RetryCancel, MessageAnswer::Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.buttons));
        CQtUiServices ui;
        CWhenModal<QMessageBox> escape([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
        EXPECT_EQ(ui.MessageBox("Download over", "Vantor-4", c.buttons, MessageIcon::None), c.answer);
        EXPECT_TRUE(escape.Acted());
        // A second box is ended by reject() with no key involved, so the answer cannot hang on the
        // handling of Escape.
        CWhenModal<QMessageBox> end([](QMessageBox* box) { box->reject(); });
        EXPECT_EQ(ui.MessageBox("Download over", "Vantor-4", c.buttons, MessageIcon::None), c.answer);
        EXPECT_TRUE(end.Acted());
    }
}

TEST(QtUiServicesTest, FilterBecomesQtsForm) {
    // Descriptions and patterns alternate, split by single bars. A description that already
    // carries its pattern in brackets stays as it is, one without gets the pattern added,
    // semicolons become blanks and *.* becomes *. A description with no pattern after it yields an
    // empty filter, and the closing bars may be absent.
    const std::pair<std::string, QString> cases[] = {
        {"Vantor Experiment(*.kdx)|*.kdx||", "Vantor Experiment(*.kdx)"},
        {"Vantor Experiment(*.kdx)|*.kdx", "Vantor Experiment(*.kdx)"},
        {"Vantor Experiment(*.kdx)|*.kdx|All Files (*.*)|*.*||", "Vantor Experiment(*.kdx);;All Files (*)"},
        {"Experiments|*.kdx||", "Experiments (*.kdx)"},
        {"Texts (*.txt;*.log)|*.txt;*.log||", "Texts (*.txt *.log)"},
        {"Only a description||", ""},
        {"", ""},
    };
    for (const auto& [filter, qt] : cases) {
        EXPECT_EQ(CQtUiServices::ToQtFilter(filter), qt) << filter;
    }
}

// The save dialog as the document asks for it; a name typed without an
// extension comes back with the default one.
TEST(QtUiServicesTest, SaveDialogAppendsTheDefaultExtensionAndConfirmsOverwriteOnlyWhenTold) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (bool overwritePrompt : {false, true}) {
        SCOPED_TRACE(overwritePrompt);
        CQtUiServices ui;
        FileDialogOptions options;
        options.defaultExtension = ".kdx";
        // A full path goes in, but the name field is expected to show just "Untitled"; the folder
        // part comes back in the path checked at the end.
        options.initialName = dir.filePath("Untitled").toStdString();
        options.filter = "Vantor Experiment(*.kdx)|*.kdx||";
        options.overwritePrompt = overwritePrompt;
        QString proposed;
        QStringList filters;
        // Starts as the opposite of the expected value, so the check below can pass only if the
        // lambda has written it.
        bool confirmsOverwrite = !overwritePrompt;
        CWhenModal<QFileDialog> answer([&](QFileDialog* dialog) {
            proposed = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
            filters = dialog->nameFilters();
            // Qt's option is worded the other way round: set means no question is asked, hence the
            // negation.
            confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText("perfusion");
            // accept() is protected in QFileDialog but public and virtual in QDialog, so the call
            // through the base class compiles and still runs QFileDialog's version. No
            // perfusion.kdx exists in the folder, so no overwrite question can hold the dialog
            // open in either round.
            static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, as its Save button
        });
        const std::optional<std::string> path = ui.SaveFileDialog(options);
        ASSERT_TRUE(answer.Acted());
        EXPECT_EQ(proposed, "Untitled");
        EXPECT_EQ(filters, QStringList{"Vantor Experiment(*.kdx)"});
        EXPECT_EQ(confirmsOverwrite, overwritePrompt);
        EXPECT_EQ(path, dir.filePath("perfusion.kdx").toStdString());
    }
}

TEST(QtUiServicesTest, CancelledFileDialogsReturnNothing) {
    CQtUiServices ui;
    FileDialogOptions options;
    options.filter = "Vantor Experiment(*.kdx)|*.kdx||";
    CWhenModal<QFileDialog> cancelOpen([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_EQ(ui.OpenFileDialog(options), std::nullopt);
    // Made after the open call has returned, so that each helper has one dialog to answer.
    CWhenModal<QFileDialog> cancelSave([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_EQ(ui.SaveFileDialog(options), std::nullopt);
    // These two checks tell a cancelled dialog from a call that returned nothing without showing
    // one.
    EXPECT_TRUE(cancelOpen.Acted());
    EXPECT_TRUE(cancelSave.Acted());
}

TEST(QtUiServicesTest, RepaintsTheMainWindowKeepingItsSizeAndFocusAndIgnoresAMissingOne) {
    QWidget window;
    auto* field = new QLineEdit(&window);
    window.resize(400, 300);
    window.show();
    window.activateWindow();
    // QApplication::focusWidget() names a widget only while one of the program's windows is
    // active, so both setting and checking the focus rely on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    CQtUiServices ui(&window);
    EXPECT_EQ(ui.DialogParent(), &window);
    ui.RepaintMainWindow();
    // Runs the event loop briefly, so that posted paint, resize or focus events have taken effect
    // before the state is checked.
    QTest::qWait(20);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.size(), QSize(400, 300));
    EXPECT_FALSE(window.windowState().testFlag(Qt::WindowMaximized));
    EXPECT_EQ(QApplication::focusWidget(), field);

    // With no main window the repaint has nothing to work on and must simply return, and dialogs
    // get a null parent.
    CQtUiServices withoutWindow;
    withoutWindow.RepaintMainWindow();
    EXPECT_EQ(withoutWindow.DialogParent(), nullptr);
}

}  // namespace
