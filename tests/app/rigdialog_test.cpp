/*
 * Checks that a rig (channel delays, flow, and optional tubing and chamber volumes) survives a
 * settings file, is set aside when its stored values are damaged, and can be edited in CRigDialog.
 * DirectRig and TubingRig supply the sample rigs for both halves, and SameRig compares results
 * exactly. The settings tests go through Write, EditByHand and Read. The dialog tests look widgets
 * up by object name or caption, work them with clicks, keys or setValue, and read the outcome from
 * the labels and Rig(). Most of them do not call exec(), so they keep control while the dialog is
 * open; the cancel test does, and needs CWhenModal to answer it.
 */
#include "app/rigdialog.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/rigsettings.h"
#include "tempdir.h"
#include "whenmodal.h"

namespace {

// TransitRig's defaulted == is deleted, TransitTubing having none, so the
// rigs are compared field by field, with both shown when they differ.
std::string Describe(const TransitRig& rig) {
    // Tubing and chamber are printed only when present, so a missing part shows in a failure
    // message as a missing section.
    std::ostringstream out;
    out << "delays";
    for (int ms : rig.delayMs) out << " " << ms;
    out << "; flow " << rig.flowMlPerMin;
    if (rig.tubing) {
        out << "; shared " << rig.tubing->sharedUl << ", lines";
        for (double line : rig.tubing->lineUl) out << " " << line;
    }
    if (rig.chamberUl) out << "; chamber " << *rig.chamberUl;
    return out.str();
}

testing::AssertionResult SameRig(const TransitRig& actual, const TransitRig& expected) {
    // Presence is compared first. Once both sides agree on it, looking at actual alone is enough
    // before both are dereferenced. Volumes are compared exactly, since a stored rig must come
    // back unchanged.
    const bool sameTubing =
        actual.tubing.has_value() == expected.tubing.has_value() &&
        (!actual.tubing || (actual.tubing->sharedUl == expected.tubing->sharedUl &&
                            actual.tubing->lineUl == expected.tubing->lineUl));
    if (sameTubing && actual.delayMs == expected.delayMs &&
        actual.flowMlPerMin == expected.flowMlPerMin && actual.chamberUl == expected.chamberUl) {
        // Success carries the description too, so that a failing EXPECT_FALSE(SameRig(...)) can
        // show the rig the two have in common.
        return testing::AssertionSuccess() << Describe(actual);
    }
    return testing::AssertionFailure()
           << "\n  actual:   " << Describe(actual) << "\n  expected: " << Describe(expected);
}

testing::AssertionResult SameSettings(const TransitSettings& actual,
                                      const TransitSettings& expected) {
    if (actual.compensate != expected.compensate) {
        return testing::AssertionFailure()
               << "compensate " << actual.compensate << ", expected " << expected.compensate;
    }
    return SameRig(actual.rig, expected.rig);
}

// ---- The stored rig ----

TransitRig DirectRig() {
    TransitRig rig;
    // In milliseconds, all multiples of 10, so the dialog's fields, which hold hundredths of a
    // second, can give them back exactly. The list includes 0, the smallest step of 10 ms and the
    // upper limit of 600 s.
    rig.delayMs = {15'000, 0, 12'340, 600'000, 10, 990, 3'000, 45'670};
    rig.flowMlPerMin = 2.5;
    rig.chamberUl = 800;
    return rig;
}

TransitRig TubingRig(std::optional<double> chamberUl) {
    TransitTubing tubing;
    tubing.sharedUl = 300;
    tubing.lineUl = {200, 0, 700, 125.5, 33.3, 1000, 0.1, 450};
    // The delay is the shared volume plus the line, divided by the flow: channel 1 has 300 + 200 =
    // 500 µl at 2 ml/min, which is 15 s, and channel 6 has 1300 µl, which is 39 s. The result is
    // dereferenced unchecked, so the volumes here must make a valid rig.
    return *RigFromTubing(2, tubing, chamberUl).value;
}

// Takes the rig by value, so the caller's own keeps its chamber.
TransitRig WithoutChamber(TransitRig rig) {
    rig.chamberUl.reset();
    return rig;
}

// A settings file of the test's own, written and read through fresh QSettings
// objects, as the program does on its next start.
class RigSettingsTest : public ::testing::Test {
protected:
    void Write(const TransitSettings& transit) {
        // The object's destructor writes pending changes to the file, so the text is on disk by
        // the time EditByHand opens it.
        QSettings settings(File(), QSettings::IniFormat);
        WriteRigSettings(settings, transit);
    }
    TransitSettings Read(QString* problem = nullptr) const {
        const QSettings settings(File(), QSettings::IniFormat);
        return ReadRigSettings(settings, problem);
    }
    // The file as edited by hand into a new one, which Read reads from then
    // on: the line of key under [Rig] given value, or gone when value is none.
    void EditByHand(const std::string& key, const std::optional<std::string>& value) {
        std::string text = ReadFileText(Path());
        // The leading newline ties the match to the start of a line, so a key is not found inside
        // another key or a value.
        const std::size_t at = text.find("\n" + key + "=");
        // Erases from the first character of the line through its own newline. With at = 5 and
        // "Entry=x" at 6 to 12, the newline is at 13 and 13 - 5 = 8 characters go. The newline
        // before the line stays, which keeps "[Rig]\n" whole for the insertion below.
        if (at != std::string::npos) text.erase(at + 1, text.find('\n', at + 1) - at);
        // The 6 is the length of "[Rig]\n", so the new line becomes the first of its section. The
        // section must already be there, so Write has to come before any edit that gives a value.
        if (value) text.replace(text.find("[Rig]\n") + 6, 0, key + "=" + *value + "\n");
        // Path() depends on this count: the text was read under the old name and is written under
        // the new one, so the increment must stay between the two. The temporary stream closes at
        // the end of its statement, before Read opens the file.
        ++m_edits;
        std::ofstream(Path(), std::ios::trunc) << text;
    }

private:
    // A new name for each edit: QSettings may keep a file it read in memory.
    std::filesystem::path Path() const {
        return temp / ("settings" + std::to_string(m_edits) + ".ini");
    }
    QString File() const { return QString::fromStdString(Path().string()); }

    TempDir temp;
    // Also names the current file: settings0.ini at first, settings1.ini after one edit.
    int m_edits = 0;
};

TEST_F(RigSettingsTest, NothingStoredIsNoRigAndNoCompensation) {
    // Starts non-empty, so the test also shows that reading clears the text when there is nothing
    // to report.
    QString problem = "unset";
    EXPECT_TRUE(SameSettings(Read(&problem), TransitSettings{}));
    EXPECT_EQ(problem, "");
}

// Written one after the other into the same file, so that what one form
// leaves out (the tubing, the chamber) cannot linger from the one before.
TEST_F(RigSettingsTest, EveryFormOfRigReadsBackAsWritten) {
    // The rig made from delays of 1 to 8 ms is finer than the dialog's hundredths, so the file has
    // to keep single milliseconds. Its flow of 0 is allowed because it has neither tubing nor
    // chamber.
    const std::vector<TransitSettings> cases = {
        {TubingRig(1000), true},
        {WithoutChamber(DirectRig()), false},
        {TubingRig(std::nullopt), false},
        {DirectRig(), true},
        {*RigFromDelays({1, 2, 3, 4, 5, 6, 7, 8}, 0, std::nullopt).value, true},
        {TransitRig{}, false},
    };
    for (const TransitSettings& transit : cases) {
        SCOPED_TRACE(testing::Message() << "tubing " << transit.rig.tubing.has_value()
                                        << ", chamber " << transit.rig.chamberUl.value_or(-1)
                                        << ", flow " << transit.rig.flowMlPerMin);
        Write(transit);
        QString problem;
        EXPECT_TRUE(SameSettings(Read(&problem), transit));
        EXPECT_EQ(problem, "");
    }
}

// A damaged or out-of-range value sets the rig aside (every delay 0), and
// says so; a damaged chamber volume only drops the chamber, and a damaged
// compensation choice reads as off.
TEST_F(RigSettingsTest, ADamagedValueIsNeverUsed) {
    // In the first two outcomes the compensation choice stays on as written; in the last the rig
    // stays whole and only that choice is lost.
    enum Outcome { kNoRig, kRigWithoutChamber, kWholeRigCompensationOff };
    struct Case {
        TransitRig written;
        std::string key;
        std::optional<std::string> value;  // none: the line is gone
        Outcome outcome;
    };
    const TransitRig tubing = TubingRig(1000);
    const TransitRig direct = DirectRig();
    // Some rows sit close to a rule. At 0.01 ml/min channel 1's 500 µl would take 50 minutes, far
    // over 600 s; 600.01 s is one hundredth over. The line volumes are tried with 3 and with 9
    // numbers, where eight channels are needed.
    const Case cases[] = {
        {tubing, "FlowMlPerMin", "fast", kNoRig},
        {tubing, "FlowMlPerMin", "-2", kNoRig},
        {tubing, "FlowMlPerMin", "nan", kNoRig},
        {tubing, "FlowMlPerMin", "1e300", kNoRig},
        {tubing, "FlowMlPerMin", "0", kNoRig},     // the tubing needs it
        {tubing, "FlowMlPerMin", "0.01", kNoRig},  // delays beyond 600 s
        {tubing, "SharedUl", "-300", kNoRig},
        {tubing, "SharedUl", std::nullopt, kNoRig},
        {tubing, "LineUl", "200, 0, 700", kNoRig},
        {tubing, "LineUl", "200, 0, 700, 125.5, 33.3, 1000, 0.1, 450, 9", kNoRig},
        {tubing, "LineUl", "200, 0, 700, 125.5, x, 1000, 0.1, 450", kNoRig},
        {tubing, "LineUl", "200, 0, 700, 125.5, inf, 1000, 0.1, 450", kNoRig},
        {tubing, "Entry", "guessed", kNoRig},
        {tubing, "Entry", std::nullopt, kNoRig},
        {direct, "DelaySeconds", "15, 0, 12.34, 600.01, 0.01, 0.99, 3, 45.67", kNoRig},
        {direct, "DelaySeconds", "15, 0, 12.34, -1, 0.01, 0.99, 3, 45.67", kNoRig},
        {direct, "DelaySeconds", "15", kNoRig},
        {direct, "DelaySeconds", std::nullopt, kNoRig},
        {tubing, "ChamberUl", "big", kRigWithoutChamber},
        {tubing, "ChamberUl", "0", kRigWithoutChamber},
        {tubing, "ChamberUl", "1e12", kRigWithoutChamber},
        {direct, "FlowMlPerMin", std::nullopt,
         kRigWithoutChamber},  // the chamber's time needs the flow
        {direct, "Compensate", "perhaps", kWholeRigCompensationOff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << "=" << c.value.value_or("(gone)"));
        // From the second round on this goes into the file the previous edit made, so it must
        // replace the damaged value left there. Compensation is written as on, so that reading it
        // as off shows.
        Write({c.written, true});
        EditByHand(c.key, c.value);
        QString problem;
        const TransitSettings read = Read(&problem);
        EXPECT_NE(problem, "");
        switch (c.outcome) {
            case kNoRig:
                EXPECT_TRUE(SameRig(read.rig, TransitRig{}));
                EXPECT_TRUE(read.compensate);
                break;
            case kRigWithoutChamber: {
                TransitRig expected = WithoutChamber(c.written);
                // In the row where a direct rig loses its flow line, the flow itself reads as 0 as
                // well. The entered delays do not depend on it and stay.
                if (!c.written.tubing && c.key == "FlowMlPerMin") expected.flowMlPerMin = 0;
                EXPECT_TRUE(SameRig(read.rig, expected));
                EXPECT_TRUE(read.compensate);
                break;
            }
            case kWholeRigCompensationOff:
                EXPECT_TRUE(SameRig(read.rig, c.written));
                EXPECT_FALSE(read.compensate);
                break;
        }
    }
}

// ---- The dialog ----

QDoubleSpinBox* Spin(const QDialog& dialog, const QString& name) {
    auto* spin = dialog.findChild<QDoubleSpinBox*>(name);
    // EXPECT rather than ASSERT, because ASSERT can be used only in functions that return void.
    EXPECT_NE(spin, nullptr) << name.toStdString();
    return spin;
}
// Widget names count channels from 1 while the rig's arrays count from 0, so Line(dialog, 5)
// belongs to lineUl[4].
QDoubleSpinBox* Line(const QDialog& dialog, int channel) {
    return Spin(dialog, "line" + QString::number(channel));
}
QDoubleSpinBox* Delay(const QDialog& dialog, int channel) {
    return Spin(dialog, "delay" + QString::number(channel));
}
QLabel* Label(const QDialog& dialog, const QString& name) {
    return dialog.findChild<QLabel*>(name);
}
QString WorkedOut(const QDialog& dialog, int channel) {
    return Label(dialog, "workedOut" + QString::number(channel))->text();
}
QString Message(const QDialog& dialog) {
    return Label(dialog, "message")->text();
}
QString Exchange(const QDialog& dialog) {
    return Label(dialog, "exchange")->text();
}

QRadioButton* Radio(const QDialog& dialog, const QString& starts) {
    for (QRadioButton* radio : dialog.findChildren<QRadioButton*>()) {
        // Captions may hold an & that marks the shortcut letter. text() returns a copy, so
        // removing it leaves the button as it was.
        if (radio->text().remove('&').startsWith(starts)) return radio;
    }
    ADD_FAILURE() << "no radio button " << starts.toStdString();
    return nullptr;
}
QRadioButton* DirectRadio(const QDialog& dialog) {
    return Radio(dialog, "Transit delays entered directly");
}
QRadioButton* TubingRadio(const QDialog& dialog) {
    return Radio(dialog, "Worked out from the tubing");
}
// Takes the first check box found, so a second one in the dialog would require a lookup by name
// here.
QCheckBox* ChamberBox(const QDialog& dialog) {
    return dialog.findChild<QCheckBox*>();
}

QPushButton* Button(const QDialog& dialog, const QString& text) {
    for (QPushButton* button :
         dialog.findChild<QDialogButtonBox*>()->findChildren<QPushButton*>()) {
        // The whole caption must match, and the search stays inside the button box, so push
        // buttons elsewhere in the dialog are not considered.
        if (button->text().remove('&') == text) return button;
    }
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// A click on a check or radio button's indicator, as the user would.
void ClickIndicator(QAbstractButton* button) {
    // Aims 6 pixels in from the left edge at half height. The default target is the widget's
    // centre, which in a wide one can lie past the caption, where a click does not count.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// Selects the field's text and types over it, the suffix left off.
void Type(QDoubleSpinBox* spin, const QString& text) {
    spin->selectAll();
    QTest::keyClicks(spin, text);
}

TEST(RigDialogTest, OpensOnTheRigAndOkWithoutChangesGivesItBack) {
    for (const TransitRig& rig : {TransitRig{}, DirectRig(), WithoutChamber(DirectRig()),
                                  TubingRig(1000), TubingRig(std::nullopt)}) {
        SCOPED_TRACE(testing::Message() << "tubing " << rig.tubing.has_value() << ", chamber "
                                        << rig.chamberUl.value_or(-1));
        CRigDialog dialog(rig);
        EXPECT_EQ(dialog.windowTitle(), "Rig");
        EXPECT_EQ(TubingRadio(dialog)->isChecked(), rig.tubing.has_value());
        EXPECT_EQ(DirectRadio(dialog)->isChecked(), !rig.tubing.has_value());
        EXPECT_EQ(ChamberBox(dialog)->isChecked(), rig.chamberUl.has_value());
        EXPECT_TRUE(Button(dialog, "OK")->isEnabled());
        EXPECT_EQ(Message(dialog), "");
        EXPECT_TRUE(SameRig(dialog.Rig(), rig));
    }
}

TEST(RigDialogTest, TheTubingGivesTheDelaysLiveAndReadOnly) {
    CRigDialog dialog(TransitRig{});
    // The dialog has to be shown, because isVisible() is false for children of a hidden window and
    // the checks below depend on it.
    dialog.show();
    ClickIndicator(TubingRadio(dialog));
    ASSERT_TRUE(TubingRadio(dialog)->isChecked());
    Type(Spin(dialog, "flow"), "2");
    EXPECT_EQ(Spin(dialog, "flow")->value(), 2);
    Spin(dialog, "shared")->setValue(300);
    const double lines[kTransitChannels] = {200, 0, 700, 60, 33.3, 0, 0, 0};
    for (int c = 0; c < kTransitChannels; ++c) Line(dialog, c + 1)->setValue(lines[c]);

    // 500 µl at 2 ml/min: 15 s; 300 µl: 9 s; 1000 µl: 30 s; 333.3 µl: 9.999 s.
    EXPECT_EQ(WorkedOut(dialog, 1), "15.00 s");
    EXPECT_EQ(WorkedOut(dialog, 2), "9.00 s");
    EXPECT_EQ(WorkedOut(dialog, 3), "30.00 s");
    EXPECT_EQ(WorkedOut(dialog, 4), "10.80 s");
    // The 9.999 s are shown rounded to hundredths.
    EXPECT_EQ(WorkedOut(dialog, 5), "10.00 s");
    for (int c = 1; c <= kTransitChannels; ++c) {
        EXPECT_FALSE(Delay(dialog, c)->isVisible())
            << "the delay is worked out, not entered: " << c;
        EXPECT_TRUE(Label(dialog, "workedOut" + QString::number(c))->isVisible()) << c;
        EXPECT_TRUE(Line(dialog, c)->isEnabled()) << c;
    }
    // The delay follows the flow as it is typed.
    Spin(dialog, "flow")->setValue(4);
    // 500 µl at 4 ml/min is an eighth of a minute, 7.5 s.
    EXPECT_EQ(WorkedOut(dialog, 1), "7.50 s");
    Spin(dialog, "flow")->setValue(2);

    EXPECT_EQ(Exchange(dialog), "Give its volume to see how fast a drug replaces the bath.");
    ClickIndicator(ChamberBox(dialog));
    Spin(dialog, "chamber")->setValue(1000);
    // 1000 µl at 2 ml/min is half a minute, so τ is 30 s and three times that is 90 s.
    EXPECT_EQ(Exchange(dialog), "Exchange time τ: 30 s\nWash-in, about 3τ: 90 s");
    // At this flow channel 3's 1000 µl would take 1200 s, over the 600 s limit, so the entries
    // make no rig for the moment. The exchange time is still expected, and the flow goes back to 2
    // before OK is clicked.
    Spin(dialog, "flow")->setValue(0.05);
    EXPECT_EQ(Exchange(dialog),
              "Exchange time τ: 1200 s (20 min)\nWash-in, about 3τ: 3600 s (60 min)");
    Spin(dialog, "flow")->setValue(2);
    Spin(dialog, "chamber")->setValue(250);
    EXPECT_EQ(Exchange(dialog), "Exchange time τ: 7.5 s\nWash-in, about 3τ: 22.5 s");

    QTest::mouseClick(Button(dialog, "OK"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const TransitRig rig = dialog.Rig();
    ASSERT_TRUE(rig.tubing.has_value());
    EXPECT_EQ(rig.tubing->sharedUl, 300);
    EXPECT_EQ(rig.tubing->lineUl[4], 33.3);
    EXPECT_EQ(rig.flowMlPerMin, 2);
    EXPECT_EQ(rig.chamberUl, 250);
    // Channel 5's 9.999 s is stored as 10'000 ms, the same rounding as on screen. Channels 6 to 8
    // have empty lines, so the shared 300 µl alone gives them 9 s.
    EXPECT_EQ(rig.delayMs, (std::array<int, kTransitChannels>{15'000, 9'000, 30'000, 10'800, 10'000,
                                                              9'000, 9'000, 9'000}));
}

// The delays typed in, kept to hundredths; the flow may stay "not given"
// when there is no chamber. Switching entry form loses nothing typed.
TEST(RigDialogTest, DelaysEnteredDirectly) {
    CRigDialog dialog(TubingRig(std::nullopt));
    dialog.show();
    ClickIndicator(DirectRadio(dialog));
    // The direct fields start from the delays the tubing gave.
    EXPECT_EQ(Delay(dialog, 1)->value(), 15);
    EXPECT_EQ(Delay(dialog, 3)->value(), 30);
    for (int c = 1; c <= kTransitChannels; ++c) {
        EXPECT_TRUE(Delay(dialog, c)->isVisible()) << c;
        EXPECT_FALSE(Line(dialog, c)->isEnabled()) << c;
    }
    EXPECT_FALSE(Spin(dialog, "shared")->isEnabled());

    Type(Delay(dialog, 2), "12.34");
    Delay(dialog, 8)->setValue(600);
    Delay(dialog, 4)->setValue(0);
    Spin(dialog, "flow")->setValue(0);
    EXPECT_EQ(Spin(dialog, "flow")->text(), "not given");
    // With the flow at 0 the tubing form cannot work out a delay; going there and back must leave
    // the typed 12.34 s alone.
    ClickIndicator(TubingRadio(dialog));
    ClickIndicator(DirectRadio(dialog));
    EXPECT_EQ(Delay(dialog, 2)->value(), 12.34);

    QTest::mouseClick(Button(dialog, "OK"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    TransitRig expected;
    // Channels 2, 4 and 8 were entered above; the others come from the tubing, rounded to
    // hundredths: 333.3 µl gives 9.999 s and so 10'000 ms, 300.1 µl gives 9.003 s and so 9'000 ms.
    expected.delayMs = {15'000, 12'340, 30'000, 0, 10'000, 39'000, 9'000, 600'000};
    const TransitRig rig = dialog.Rig();
    EXPECT_EQ(rig.delayMs, expected.delayMs);
    EXPECT_TRUE(SameRig(rig, expected));
}

// What is wrong shows below the fields in the model's words, OK stays
// disabled (nor does Return close the dialog), and mending it clears both.
TEST(RigDialogTest, AnEntryThatMakesNoRigHoldsOkBack) {
    // spoil makes the entries invalid, message is the exact text then shown, and mend must make
    // them valid again without restoring the rig the dialog opened on.
    struct Case {
        const char* what;
        std::function<void(CRigDialog&)> spoil;
        QString message;
        std::function<void(CRigDialog&)> mend;
    };
    const Case cases[] = {
        {"tubing without a flow rate", [](CRigDialog& d) { Spin(d, "flow")->setValue(0); },
         "The flow rate must be above 0 ml/min, not 0.",
         [](CRigDialog& d) { Spin(d, "flow")->setValue(1); }},
        {"a delay beyond 600 s",
         [](CRigDialog& d) {
             Spin(d, "flow")->setValue(0.1);
             // At 0.1 ml/min channel 3's original 1000 µl takes exactly 600 s, which is still
             // allowed. With 800 in the line it is 1100 µl and 660 s. Channel 6 is over the limit
             // too, but the message names the first such channel.
             Line(d, 3)->setValue(800);
         },
         "Channel 3: the delay would be 660 s, more than the 600 s a channel may have.",
         [](CRigDialog& d) { Spin(d, "flow")->setValue(2); }},
        {"a chamber without a flow rate",
         [](CRigDialog& d) {
             // The switch to direct entry comes first, because in the tubing form a flow of 0
             // gives the flow-rate message of the first row instead.
             ClickIndicator(DirectRadio(d));
             Spin(d, "flow")->setValue(0);
         },
         "The chamber's exchange time needs the flow rate.",
         [](CRigDialog& d) { ClickIndicator(ChamberBox(d)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TransitRig opened = TubingRig(1000);
        CRigDialog dialog(opened);
        dialog.show();
        c.spoil(dialog);
        EXPECT_EQ(Message(dialog), c.message);
        EXPECT_FALSE(Button(dialog, "OK")->isEnabled());
        // While entries are refused Rig() must give the rig the dialog opened on, not the last
        // valid entries: in the chamber row, the switch to direct entry came before the flow was
        // taken away.
        EXPECT_TRUE(SameRig(dialog.Rig(), opened)) << "no rig is made from refused entries";
        QTest::keyClick(&dialog, Qt::Key_Return);
        // Called directly as well, since a disabled OK button alone would not stop accept() from
        // closing the dialog.
        dialog.accept();
        EXPECT_TRUE(dialog.isVisible());
        c.mend(dialog);
        EXPECT_EQ(Message(dialog), "");
        EXPECT_TRUE(Button(dialog, "OK")->isEnabled());
        EXPECT_FALSE(SameRig(dialog.Rig(), opened));
    }
    CRigDialog dialog(DirectRig());
    Spin(dialog, "flow")->setValue(0);
    EXPECT_EQ(Exchange(dialog), "The chamber's exchange time needs the flow rate.");
}

TEST(RigDialogTest, ClearLeavesNoRig) {
    for (const TransitRig& rig : {TubingRig(1000), DirectRig()}) {
        CRigDialog dialog(rig);
        dialog.show();
        QTest::mouseClick(Button(dialog, "Clear"), Qt::LeftButton);
        // Clear has to leave the tubing form, since that needs a flow above 0 and could not hold
        // an empty rig with OK enabled.
        EXPECT_TRUE(DirectRadio(dialog)->isChecked());
        for (int c = 1; c <= kTransitChannels; ++c) EXPECT_EQ(Delay(dialog, c)->value(), 0) << c;
        EXPECT_TRUE(Button(dialog, "OK")->isEnabled());
        // Rig() is already empty here although OK was not clicked, so code that opens the dialog
        // must look at its result before taking the rig.
        EXPECT_TRUE(SameRig(dialog.Rig(), TransitRig{}));
        EXPECT_FALSE(dialog.Rig().HasDelays());
    }
}

// Cancel and Escape close it with nothing taken, whatever was edited.
TEST(RigDialogTest, CancelTakesNothing) {
    for (bool escape : {false, true}) {
        CRigDialog dialog(DirectRig());
        // Must be in place before exec(), which does not return until the lambda has closed the
        // dialog.
        CWhenModal<CRigDialog> answer([escape](CRigDialog* shown) {
            Delay(*shown, 1)->setValue(99);
            QTest::mouseClick(Button(*shown, "Clear"), Qt::LeftButton);
            if (escape) {
                QTest::keyClick(shown, Qt::Key_Escape);
            } else {
                QTest::mouseClick(Button(*shown, "Cancel"), Qt::LeftButton);
            }
        });
        EXPECT_EQ(dialog.exec(), QDialog::Rejected) << (escape ? "Escape" : "Cancel");
        EXPECT_TRUE(answer.Acted());
    }
}

TEST(RigDialogTest, FitsAnEightHundredBySixHundredScreen) {
    // One rig of each entry form, because the two show different fields and labels.
    for (const TransitRig& rig : {TubingRig(1000), DirectRig()}) {
        CRigDialog dialog(rig);
        dialog.show();
        EXPECT_LE(dialog.width(), 800);
        EXPECT_LE(dialog.height(), 600);
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            // Hidden labels take no room, and wrapped ones may be narrower than their size hint
            // without losing text, so neither can be judged by width.
            if (!label->isVisible() || label->wordWrap()) continue;
            EXPECT_GE(label->width(), label->sizeHint().width())
                << label->text().toStdString() << " is cut off";
        }
    }
}

}  // namespace
