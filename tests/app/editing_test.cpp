// A whole experiment made in the window with keyboard and mouse, checked
// through the command-line tool's view of the saved file.

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <iterator>
#include <optional>
#include <nlohmann/json.hpp>

#include "app/commandids.h"
#include "apptestfixture.h"
#include "childprocess.h"
#include "model/experimentdocument.h"
#include "setup/setupform.h"
#include "setup/timeentry.h"
#include "setup/timeentryfield.h"
#include "setup/timetablecelleditor.h"
#include "setup/timetablelist.h"
#include "timeline/timelineview.h"

namespace {

// Null while no window of the program holds the keyboard focus, which is why SetUp waits for the
// window to become active before anything is typed.
QWidget* Focus() { return QApplication::focusWidget(); }

// Binary mode hands back the bytes exactly as stored. A file that cannot be opened reads as an
// empty string.
std::string Bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class EditingTest : public AppTest {
protected:
    void SetUp() override {
        Start();
        Frame().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
        // New comes before the two pointers are fetched, so that form and doc belong to the fresh
        // experiment that the tests edit.
        Frame().Action(Command::kFileNew)->trigger();
        form = app->SetupForm();
        ASSERT_NE(form, nullptr);
        doc = app->GetActiveDoc();
    }

    // Types text at the keyboard focus.
    void Type(const char* text) {
        // The focus is looked up again for each character, because a time field that has its two
        // digits passes the keys on. "0001" thus puts 00 in the first field and 01 in the minutes.
        for (const char* c = text; *c; ++c) QTest::keyClick(Focus(), *c);
    }
    // Leaves the time control, as a click elsewhere in the form does.
    void LeaveTimeControl() {
        // The focus is checked before each click, and the limit of four keeps a control that will
        // not let go from hanging the test.
        for (int i = 0; i < 4 && Focus() && form->TimeCtrl().isAncestorOf(Focus()); ++i) {
            QTest::mouseClick(&form->DrugEdit(), Qt::LeftButton);
        }
        // Handles what the change of focus has queued before the caller reads the document.
        QCoreApplication::processEvents();
    }
    // Types a time into cell (row, column) of the timetable: the seconds
    // field of the cell's editor, double-clicked, takes the digits.
    void TypeCell(int row, int column, const char* seconds) {
        CTimetableList& list = form->Timetable();
        // The rectangle is in viewport coordinates, so the click must go to list.viewport() and
        // not to the list itself.
        const QRect cell(list.columnViewportPosition(column), list.rowViewportPosition(row), list.columnWidth(column),
                         list.rowHeight(row));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell.center());
        CTimetableCellEditor* editor = list.CellEditor();
        ASSERT_NE(editor, nullptr);
        QTest::mouseDClick(&editor->Field(2), Qt::LeftButton);
        // Makes sure that the digits will land in the seconds field: Type follows the focus,
        // wherever it is.
        ASSERT_EQ(Focus(), &editor->Field(2));
        Type(seconds);
    }
    // Runs the tool's dump command on the file and turns its JSON into tuples of channel, start,
    // stop and drug. Channels count from 1 here, while the document's own index counts from 0.
    std::vector<std::tuple<int, int, int, std::string>> Intervals(const std::filesystem::path& file) {
        ChildProcess dump({VANTOR4_CLI, "dump", file.string()});
        std::string text;
        while (const std::optional<std::string> line = dump.ReadLine(5'000)) text += *line + '\n';
        // EXPECT and not ASSERT, since a GoogleTest ASSERT can only be used in a function that
        // returns void.
        EXPECT_EQ(dump.Wait(), 0);
        // Text that is not valid JSON, an empty output included, throws here, and GoogleTest
        // reports that as a failure.
        const nlohmann::json j = nlohmann::json::parse(text);
        std::vector<std::tuple<int, int, int, std::string>> intervals;
        for (const auto& i : j["intervals"]) {
            intervals.emplace_back(i["channel"].get<int>(), i["start_ms"].get<int>(), i["stop_ms"].get<int>(),
                                   i["drug"].get<std::string>());
        }
        // Tuples sort by channel, then by start, so the expected lists can be written in that
        // order whatever the order in the file.
        std::sort(intervals.begin(), intervals.end());
        return intervals;
    }

    CSetupForm* form = nullptr;
    CExperimentDocument* doc = nullptr;
};

}  // namespace

TEST_F(EditingTest, AnExperimentTypedAndDrawnIsWhatTheFileHolds) {
    // One minute, in the time control's minutes field.
    form->TimeCtrl().FocusFirstField();
    Type("0001");
    LeaveTimeControl();
    ASSERT_EQ(doc->ExperimentTime(), 60'000);

    // Channel 3, drug "KCl", two rows typed (start and duration).
    form->ChannelBox().setFocus();
    // Two steps down from the first entry reach index 2 in the document, which is channel 3 in the
    // file.
    QTest::keyClick(&form->ChannelBox(), Qt::Key_Down);
    QTest::keyClick(&form->ChannelBox(), Qt::Key_Down);
    ASSERT_EQ(doc->CurrentChannel(), 2);
    QTest::mouseClick(&form->DrugEdit(), Qt::LeftButton);
    Type("KCl");
    QPushButton* insert = nullptr;
    QPushButton* apply = nullptr;
    // The buttons are picked by their captions, so a new caption in the form has to be changed
    // here too.
    for (QPushButton* button : form->findChildren<QPushButton*>()) {
        if (button->text() == "Insert") insert = button;
        if (button->text() == "Apply") apply = button;
    }
    ASSERT_TRUE(insert && apply);
    QTest::mouseClick(insert, Qt::LeftButton);
    QTest::mouseClick(insert, Qt::LeftButton);
    ASSERT_EQ(form->Timetable().RowCount(), 2);
    // Column 0 takes the start and column 1 the duration: the second row's 30 and 05 become 30'000
    // to 35'000 ms.
    TypeCell(0, 0, "10");
    TypeCell(0, 1, "10");
    TypeCell(1, 0, "30");
    TypeCell(1, 1, "05");
    QTest::mouseClick(apply, Qt::LeftButton);
    ASSERT_TRUE(ui.messages.empty()) << ui.messages.front().text;

    const std::filesystem::path typed = temp / "typed.kdx";
    // The path is queued before the action is triggered, because the first save of a new
    // experiment asks for a name.
    ui.saveAnswers = {typed.string()};
    Frame().Action(Command::kFileSave)->trigger();
    const std::vector<std::tuple<int, int, int, std::string>> channel3 = {{3, 10'000, 20'000, "KCl"},
                                                                          {3, 30'000, 35'000, "KCl"}};
    EXPECT_EQ(Intervals(typed), channel3);

    // The same experiment from the command-line tool is the same file.
    {
        // The block closes the stream, and so writes out its buffer, before the tool opens the
        // file.
        std::ofstream json(temp / "same.json");
        json << R"({"experiment_time_ms": 60000, "channels": [
            {"channel": 3, "drug": "KCl", "intervals": [[10000, 20000], [30000, 35000]]}]})";
    }
    ChildProcess build({VANTOR4_CLI, "build", (temp / "same.json").string(), (temp / "built.kdx").string()});
    ASSERT_EQ(build.Wait(), 0);
    // The comparison is byte for byte, so anything that differed between a save in the window and
    // a build by the tool would fail here, even where the intervals agree.
    EXPECT_EQ(Bytes(typed), Bytes(temp / "built.kdx"));

    // A third interval drawn with the mouse on channel 5, from 40 s to 50 s.
    CTimelineView* view = app->TimeLineView();
    const CChannel& five = *view->Layout().GetChannel(4);
    // A click just inside the header's corner selects the channel before anything is drawn on its
    // bar.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(five.m_rcHeader.left + 3, five.m_rcHeader.top + 3));
    ASSERT_EQ(doc->CurrentChannel(), 4);
    const CRect bar = five.m_rcBar;
    // Turns a time into a pixel column: 0 is the bar's left edge and 60'000 ms its last pixel,
    // rounded up to a whole pixel. On a bar 501 pixels wide, 40'000 ms gives 333.3 and so column
    // 334.
    const auto x = [&](int ms) { return bar.left + int(std::ceil(double(ms) * (bar.Width() - 1) / 60'000.0)); };
    const int y = (bar.top + bar.bottom) / 2;
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(x(40'000), y));
    // The drag passes through a point halfway, so the view sees a movement with the button down
    // and not just a jump to the end.
    QTest::mouseMove(view, QPoint(x(45'000), y));
    QTest::mouseMove(view, QPoint(x(50'000), y));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(x(50'000), y));
    ASSERT_EQ(doc->IntervalCount(), 3);
    // No answer is queued this time: the experiment already has typed.kdx as its file, and
    // Intervals(typed) reads the new content.
    Frame().Action(Command::kFileSave)->trigger();

    const auto all = Intervals(typed);
    ASSERT_EQ(all.size(), 3u);
    // Channel 5 sorts after channel 3, so the first two entries must be the typed ones, unchanged,
    // and the third is the drawn one.
    EXPECT_EQ(std::vector(all.begin(), all.begin() + 2), channel3);
    const auto& [channel, start, stop, drug] = all[2];
    EXPECT_EQ(channel, 5);
    // A drawn edge can only fall on a whole pixel, and a pixel stands for many milliseconds, about
    // 100 on a bar 601 wide; hence a tolerance instead of an exact time.
    EXPECT_NEAR(start, 40'000, 100);
    EXPECT_NEAR(stop, 50'000, 100);
}

// A new experiment time typed in the window, then only a copy saved: the
// experiment's own file still holds the old time, so New asks to save it.
// Saved as its own file, nothing is left to ask.
TEST_F(EditingTest, ATimeChangeSavedOnlyAsACopyIsStillAskedFor) {
    form->TimeCtrl().FocusFirstField();
    Type("0001");
    LeaveTimeControl();
    const std::filesystem::path own = temp / "own.kdx";
    ui.saveAnswers = {own.string()};
    Frame().Action(Command::kFileSave)->trigger();
    ASSERT_FALSE(doc->IsModified());

    form->TimeCtrl().FocusFirstField();
    Type("0002");
    LeaveTimeControl();
    // The time must differ from the saved 60'000 ms, or there would be no change for the later
    // steps to ask about.
    ASSERT_EQ(doc->ExperimentTime(), 120'000);
    EXPECT_TRUE(doc->IsModified());
    ui.saveAnswers = {(temp / "copy.kdx").string()};
    Frame().Action(Command::kFileSaveAs)->trigger();
    EXPECT_TRUE(doc->IsModified());

    ui.messageAnswers = {MessageAnswer::Cancel};
    Frame().Action(Command::kFileNew)->trigger();
    ASSERT_EQ(ui.messages.size(), 1u);
    // The question names own.kdx and not copy.kdx, which shows that saving the copy did not change
    // which file the experiment belongs to.
    EXPECT_EQ(ui.messages[0].text, "Save changes to own.kdx?");
    EXPECT_EQ(app->GetActiveDoc(), doc) << "Cancel keeps the experiment";

    ui.saveAnswers = {own.string()};
    Frame().Action(Command::kFileSaveAs)->trigger();
    EXPECT_FALSE(doc->IsModified());
    Frame().Action(Command::kFileNew)->trigger();
    // The list of messages keeps the earlier question, so a count that is still 1 means that
    // nothing new was asked.
    EXPECT_EQ(ui.messages.size(), 1u) << "no second question";
}
