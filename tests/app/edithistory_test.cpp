// Undo and Redo of every kind of edit, the modified flag following them, the
// clipboard and the time line's context menu, through the window.

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>

#include "app/commandids.h"
#include "app/edithistory.h"
#include "apptestfixture.h"
#include "compiledfromintervals.h"
#include "model/experimentcodec.h"
#include "model/experimentdocument.h"
#include "model/intervalclipboard.h"
#include "setup/setupform.h"
#include "setup/timeentry.h"
#include "setup/timetablelist.h"
#include "timeline/timelineview.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class EditHistoryTest : public AppTest {
protected:
    void SetUp() override {
        Start();
        Frame().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
        Frame().Action(Command::kFileNew)->trigger();
        doc = app->GetActiveDoc();
        form = app->SetupForm();
        view = app->TimeLineView();
        ASSERT_TRUE(doc && form && view);
        // One minute; channel 1 holds 10-20 s and 30-40 s of KCl, set up as
        // the experiment the history starts from.
        form->TimeCtrl().SetTime(60'000);
        form->TakeTypedTime();
        QGuiApplication::clipboard()->setText("10\t20\tKCl\n30\t40\tKCl\n");
        Frame().Action(Command::kEditPaste)->trigger();
        ASSERT_EQ(doc->IntervalCount(), 2);
        ui.saveAnswers = {(temp / "start.kdx").string()};
        Frame().Action(Command::kFileSave)->trigger();
        ASSERT_FALSE(doc->IsModified());
    }

    CEditHistory& History() { return *app->History(); }
    QString UndoMenuText() {
        Frame().UpdateCommandUI();
        return Frame().Action(Command::kEditUndo)->text();
    }
    // A click on a channel's header selects it.
    void SelectOnTimeLine(int channel) {
        const CChannel& row = *view->Layout().GetChannel(channel);
        QTest::mouseClick(view, Qt::LeftButton, {},
                          QPoint(row.m_rcHeader.left + 3, row.m_rcHeader.top + 3));
        ASSERT_EQ(doc->CurrentChannel(), channel);
    }
    // Where ms lies on a channel's bar.
    QPoint At(int channel, int ms) {
        const CRect bar = view->Layout().GetChannel(channel)->m_rcBar;
        return {bar.left + int(std::ceil(double(ms) * (bar.Width() - 1) / double(doc->ExperimentTime()))),
                (bar.top + bar.bottom) / 2};
    }
    void Drag(int channel, int fromMs, int toMs) {
        SelectOnTimeLine(channel);
        QTest::mousePress(view, Qt::LeftButton, {}, At(channel, fromMs));
        QTest::mouseMove(view, At(channel, (fromMs + toMs) / 2));
        QTest::mouseMove(view, At(channel, toMs));
        QTest::mouseRelease(view, Qt::LeftButton, {}, At(channel, toMs));
    }
    // The Setup Window shows what the document holds: its time, its channel and that channel's
    // rows.
    void ExpectFormShowsDocument(const std::string& what) {
        EXPECT_EQ(form->TimeCtrl().GetTime(), doc->ExperimentTime()) << what;
        EXPECT_EQ(form->ChannelBox().currentIndex(), doc->CurrentChannel()) << what;
        int rows = 0;
        for (const auto& unit : doc->Intervals()) rows += unit->m_nChannel == doc->CurrentChannel();
        EXPECT_EQ(form->Timetable().RowCount(), rows) << what;
    }

    CExperimentDocument* doc = nullptr;
    CSetupForm* form = nullptr;
    CTimelineView* view = nullptr;
};

}  // namespace

// Each kind of edit, made as the user makes it, is undone to the bytes the
// file held before it and redone to the bytes after it; at the end, undoing
// everything gives back the experiment as saved, unmodified. After each,
// the file's event table and download image are what its intervals compile to.
TEST_F(EditHistoryTest, EveryEditIsUndoneAndRedoneToTheByte) {
    const Bytes saved = EncodeExperiment(*doc);
    struct Edit {
        const char* name;
        std::function<void()> make;
    };
    const Edit edits[] = {
        {"Draw interval on channel 3", [&] { Drag(2, 40'000, 50'000); }},
        {"Apply on channel 1",
         [&] {
             SelectOnTimeLine(0);
             form->Timetable().InsertTimeRow(2, "00:00:45.00",
                                             form->ShowsDuration() ? "00:00:05.00" : "00:00:50.00");
             form->OnApply();
         }},
        {"Delete row on channel 1",
         [&] {
             form->Timetable().selectRow(0);
             form->OnDelete();
         }},
        {"Change experiment time",
         [&] {
             form->TimeCtrl().SetTime(120'000);
             form->TakeTypedTime();
         }},
        {"Change drug name on channel 1",
         [&] {
             form->DrugEdit().setText("ATP");
             form->OnKillfocusDrug();
         }},
        {"Paste on channel 2",
         [&] {
             SelectOnTimeLine(1);
             QGuiApplication::clipboard()->setText("1\t2\tWash\n");
             Frame().Action(Command::kEditPaste)->trigger();
         }},
        {"Cut on channel 1",
         [&] {
             SelectOnTimeLine(0);
             Frame().Action(Command::kEditCut)->trigger();
         }},
        {"Delete interval on channel 3",
         [&] {
             const std::unique_ptr<QMenu> menu =
                 view->MakeContextMenu({At(2, 90'000).x(), At(2, 90'000).y()});
             ASSERT_NE(menu, nullptr);
             menu->actions().front()->trigger();
         }},
    };
    for (const Edit& edit : edits) {
        const Bytes before = EncodeExperiment(*doc);
        edit.make();
        ASSERT_TRUE(ui.messages.empty()) << edit.name << ": " << ui.messages.front().text;
        const Bytes after = EncodeExperiment(*doc);
        ASSERT_NE(after, before) << edit.name << " changed nothing";
        EXPECT_TRUE(CompiledFromIntervals(after)) << edit.name;
        EXPECT_EQ(UndoMenuText(), QString("&Undo ") + edit.name + "\tCtrl+Z");
        EXPECT_TRUE(doc->IsModified()) << edit.name;

        History().Undo();
        EXPECT_EQ(EncodeExperiment(*doc), before) << edit.name << " undone";
        EXPECT_TRUE(CompiledFromIntervals(EncodeExperiment(*doc))) << edit.name << " undone";
        ExpectFormShowsDocument(std::string(edit.name) + " undone");
        Frame().UpdateCommandUI();
        EXPECT_EQ(Frame().Action(Command::kEditRedo)->text(),
                  QString("&Redo ") + edit.name + "\tCtrl+Y");
        History().Redo();
        EXPECT_EQ(EncodeExperiment(*doc), after) << edit.name << " redone";
        ExpectFormShowsDocument(std::string(edit.name) + " redone");
    }
    for (std::size_t i = 0; i < std::size(edits); ++i) History().Undo();
    EXPECT_EQ(EncodeExperiment(*doc), saved);
    EXPECT_FALSE(doc->IsModified()) << "back at the state saved";
    EXPECT_EQ(UndoMenuText(), "&Undo Paste on channel 1\tCtrl+Z");
    History().Undo();
    History().Undo();
    EXPECT_EQ(doc->IntervalCount(), 0);
    EXPECT_EQ(doc->ExperimentTime(), 0) << "the new experiment's first edit, its time, undone too";
    EXPECT_FALSE(Frame().Action(Command::kEditUndo)->isEnabled()) << "nothing before it";
}

// The modified flag and the title's mark follow the history through saves,
// a copy saved elsewhere, and an Apply that is refused.
TEST_F(EditHistoryTest, TheModifiedFlagFollowsTheHistory) {
    const auto marked = [&] { return Frame().isWindowModified(); };
    Drag(2, 40'000, 50'000);
    EXPECT_TRUE(doc->IsModified() && marked());
    History().Undo();
    EXPECT_FALSE(doc->IsModified() || marked()) << "undone to the state saved";
    History().Redo();
    EXPECT_TRUE(doc->IsModified());

    // A copy saved elsewhere leaves the experiment's own file behind.
    ui.saveAnswers = {(temp / "copy.kdx").string()};
    Frame().Action(Command::kFileSaveAs)->trigger();
    EXPECT_TRUE(doc->IsModified());
    History().Undo();
    EXPECT_FALSE(doc->IsModified()) << "the own file still holds the state before the drawing";

    History().Redo();
    Frame().Action(Command::kFileSave)->trigger();
    EXPECT_FALSE(doc->IsModified());
    History().Undo();
    EXPECT_TRUE(doc->IsModified()) << "the file now holds the drawing";
    History().Redo();
    EXPECT_FALSE(doc->IsModified());

    // An Apply refused by the timetable's rules changes nothing, not even the flag.
    SelectOnTimeLine(0);
    form->Timetable().InsertTimeRow(2, "00:00:15.00", "00:00:01.00");
    form->OnApply();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text.rfind("illegal data!", 0), 0u) << ui.messages[0].text;
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(History().UndoText(), "Draw interval on channel 3");
}

// Copy one channel, paste it onto another: the same rows there, in the file;
// a spreadsheet's rows with CRLF line ends and seconds as numbers are taken,
// and a bad row is refused with the timetable's message, changing nothing.
TEST_F(EditHistoryTest, TheClipboardCarriesRowsBetweenChannelsAndFromSpreadsheets) {
    SelectOnTimeLine(0);
    Frame().Action(Command::kEditCopy)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "00:00:10.00\t00:00:20.00\tKCl\n00:00:30.00\t00:00:40.00\tKCl\n");
    EXPECT_EQ(Frame().statusBar()->currentMessage(), "2 intervals of channel 1 on the clipboard");
    SelectOnTimeLine(3);
    Frame().Action(Command::kEditPaste)->trigger();
    EXPECT_EQ(Frame().statusBar()->currentMessage(), "Pasted 2 intervals on channel 4");
    ui.saveAnswers = {(temp / "pasted.kdx").string()};
    Frame().Action(Command::kFileSaveAs)->trigger();
    std::ifstream file(temp / "pasted.kdx", std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(file), {}};
    ExperimentContents copy;
    ASSERT_EQ(DecodeExperiment(bytes, copy).error, "");
    std::vector<std::tuple<int, int, int, std::string>> units;
    for (const auto& u : copy.units)
        units.emplace_back(u->m_nChannel, u->m_nStart, u->m_nStop, std::string(u->Drug()));
    EXPECT_EQ(units,
              (std::vector<std::tuple<int, int, int, std::string>>{{0, 10'000, 20'000, "KCl"},
                                                                   {0, 30'000, 40'000, "KCl"},
                                                                   {3, 10'000, 20'000, "KCl"},
                                                                   {3, 30'000, 40'000, "KCl"}}));

    QGuiApplication::clipboard()->setText("onset\tstop\tdrug\r\n2.5\t4\tATP\r\n5\t7,25\tATP\r\n");
    Frame().Action(Command::kEditPaste)->trigger();
    ASSERT_TRUE(ui.messages.empty()) << ui.messages.front().text;
    EXPECT_EQ(IntervalsAsText(*doc, 3),
              "00:00:02.50\t00:00:04.00\tATP\n00:00:05.00\t00:00:07.25\tATP\n");

    const Bytes before = EncodeExperiment(*doc);
    const QString undo = History().UndoText();
    QGuiApplication::clipboard()->setText("2.5\t4\tATP\r\n3\t7\tATP\r\n");
    Frame().Action(Command::kEditPaste)->trigger();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "illegal data! (row 2: starts before row 1 ends)");
    EXPECT_EQ(Frame().statusBar()->currentMessage(),
              "Nothing pasted on channel 4 (row 2: starts before row 1 ends)");
    EXPECT_EQ(EncodeExperiment(*doc), before);
    EXPECT_EQ(History().UndoText(), undo) << "a refused paste is no edit";
}

// A time typed field by field (minutes, then seconds) is taken once, when
// the control is left, as one change undone at once; Return takes it
// without leaving. The channel's intervals follow, on the hundredth.
TEST_F(EditHistoryTest, ATimeTypedFieldByFieldIsOneChange) {
    CTimeEntry& time = form->TimeCtrl();
    const auto type = [](const char* keys) {
        for (const char* c = keys; *c; ++c) QTest::keyClick(QApplication::focusWidget(), *c);
        QCoreApplication::processEvents();  // the fields' queued focus losses
    };
    time.Field(1).setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->window()));
    time.Field(1).selectAll();
    type("0230");
    ASSERT_EQ(QApplication::focusWidget(), &time.Field(3));
    EXPECT_EQ(doc->ExperimentTime(), 60'000) << "nothing taken while typing";
    QTest::mouseClick(&form->DrugEdit(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(doc->ExperimentTime(), 150'000);
    EXPECT_EQ(History().UndoText(), "Change experiment time");
    EXPECT_EQ(doc->ChannelIntervals(0).front()->m_nStart, 25'000);
    History().Undo();
    EXPECT_EQ(doc->ExperimentTime(), 60'000);
    EXPECT_EQ(History().UndoText(), "Paste on channel 1") << "one undo took the whole time back";

    time.Field(1).setFocus();
    time.Field(1).selectAll();
    type("01");
    time.Field(2).selectAll();
    type("45");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(time.HasFocusWithin());
    EXPECT_EQ(doc->ExperimentTime(), 105'000);
    EXPECT_EQ(doc->ChannelIntervals(0).back()->m_nStop, 70'000);
    EXPECT_TRUE(CompiledFromIntervals(EncodeExperiment(*doc)));
}

// The edit keys edit the experiment, except in a text field, where they edit
// its text as they always have.
TEST_F(EditHistoryTest, TheEditKeysEditTextInTextFieldsAndTheExperimentElsewhere) {
    Drag(2, 40'000, 50'000);
    const Bytes drawn = EncodeExperiment(*doc);

    form->DrugEdit().setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->window()));
    const QString drug = form->DrugEdit().text();
    ASSERT_EQ(drug, "0003");
    form->DrugEdit().selectAll();
    QTest::keyClick(&form->DrugEdit(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(form->DrugEdit().text(), "");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), drug) << "the text, not the channel's rows";
    QTest::keyClick(&form->DrugEdit(), Qt::Key_Backspace, Qt::AltModifier);
    EXPECT_EQ(form->DrugEdit().text(), drug) << "the box's own undo";
    EXPECT_EQ(EncodeExperiment(*doc), drawn);

    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_EQ(QApplication::focusWidget(), view);
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(doc->IntervalCount(), 2) << "the drawing undone";
    QTest::keyClick(view, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(EncodeExperiment(*doc), drawn);
    QTest::keyClick(view, Qt::Key_Backspace, Qt::AltModifier);
    EXPECT_EQ(doc->IntervalCount(), 2);
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(EncodeExperiment(*doc), drawn);
}

// While a run is under way nothing is undone, cut or pasted, by key or
// command; copying still works.
TEST_F(EditHistoryTest, NothingIsEditedDuringARun) {
    Drag(2, 40'000, 50'000);
    CExperimentRun* run = Frame().Core().Run();
    ASSERT_TRUE(WaitUntil([&] { return run->IsReady(); }, 10'000));
    Frame().Action(Command::kModeOnline)->trigger();
    Frame().Action(Command::kRun)->trigger();
    ASSERT_FALSE(run->IsIdle());
    const Bytes running = EncodeExperiment(*doc);
    Frame().UpdateCommandUI();
    for (const int command :
         {Command::kEditUndo, Command::kEditRedo, Command::kEditCut, Command::kEditPaste}) {
        EXPECT_FALSE(Frame().Action(command)->isEnabled()) << command;
    }
    EXPECT_TRUE(Frame().Action(Command::kEditCopy)->isEnabled());
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    History().Undo();
    EXPECT_EQ(view->MakeContextMenu({At(2, 45'000).x(), At(2, 45'000).y()}), nullptr);
    EXPECT_EQ(EncodeExperiment(*doc), running);
    Frame().Action(Command::kStop)->trigger();
    ASSERT_TRUE(WaitUntil([&] { return run->IsIdle(); }));
    Frame().UpdateCommandUI();
    EXPECT_TRUE(Frame().Action(Command::kEditUndo)->isEnabled());
}

// A right click on a channel's bar selects the channel and offers Delete this
// interval over an interval, and the edit commands.
TEST_F(EditHistoryTest, TheTimeLinesContextMenuDeletesTheIntervalClicked) {
    const auto rightClick = [&](int channel, int ms) {
        const QPoint at = At(channel, ms);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->mapToGlobal(at));
        QApplication::sendEvent(view, &event);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        EXPECT_NE(menu, nullptr);
        return menu;
    };
    SelectOnTimeLine(4);
    Frame().UpdateCommandUI();  // nothing to copy or cut on channel 5
    QMenu* menu = rightClick(0, 35'000);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(doc->CurrentChannel(), 0) << "the channel clicked is selected";
    QStringList items;
    for (QAction* action : menu->actions()) items << (action->isSeparator() ? "-" : action->text());
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator() && !action->text().startsWith("&Redo")) {
            EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
        }
    }
    EXPECT_EQ(items, (QStringList{"&Delete this interval", "-", "&Copy\tCtrl+C", "Cu&t\tCtrl+X",
                                  "&Paste\tCtrl+V", "-", "&Undo Paste on channel 1\tCtrl+Z",
                                  "&Redo\tCtrl+Y"}));
    menu->actions().front()->trigger();
    menu->close();
    EXPECT_EQ(IntervalsAsText(*doc, 0), "00:00:10.00\t00:00:20.00\tKCl\n");
    EXPECT_EQ(form->Timetable().RowCount(), 1);

    menu = rightClick(0, 25'000);
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->actions().front()->isEnabled()) << "no interval under the pointer";
    menu->close();
    History().Undo();
    EXPECT_EQ(doc->IntervalCount(), 2);
}
