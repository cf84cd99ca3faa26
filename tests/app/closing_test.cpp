#include <signal.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QUrl>
#include <fstream>
#include <map>
#include <ostream>

#include "app/progressdialog.h"
#include "apptestfixture.h"
#include "runrecordreader.h"

namespace {

const char* const kRunQuestion = "A run is in progress. Stop it and close?";
const char* const kSaveQuestion = "Save changes to Vantor1?";

// The close requests that come from outside the window.
void SendToSelf(int signal) { ::kill(::getpid(), signal); }

class ClosingTest : public AppTest {
protected:
    // A new experiment saved as other.kdx (a file to open), then a running
    // on-line run of a ten-minute experiment.
    CExperimentDocument& RunningExperiment() {
        SaveNewExperimentAs(Other());
        CExperimentDocument& doc = ReadyExperiment(600'000, {{0, 0, 300'000}});
        CExperimentRun& run = *Frame().Core().Run();
        Frame().Action(Command::kModeOnline)->trigger();
        Frame().Action(Command::kRun)->trigger();
        EXPECT_EQ(run.State(), RunState::Running);
        return doc;
    }
    std::string Other() const { return (temp / "other.kdx").string(); }
    // A new experiment saved at path, with the scripted dialogs.
    void SaveNewExperimentAs(const std::string& path) {
        Frame().Action(Command::kFileNew)->trigger();
        ui.saveAnswers = {path};
        Frame().Action(Command::kFileSave)->trigger();
    }
    // The ends of the runs recorded so far, as their records word them.
    std::vector<std::string> RecordedEnds() {
        Frame().Core().Engine().Recorder().Flush();
        std::vector<std::string> ends;
        for (const auto& file : Frame().Core().Engine().Recorder().Files()) {
            for (const auto& end : ReadRunRecord(file).ends) ends.push_back(end.detail);
        }
        return ends;
    }
    // The run's count goes on.
    bool RunGoesOn() {
        const int ticks = Frame().Core().Engine().TickCount();
        return Frame().Core().Run()->State() == RunState::Running &&
               WaitUntil([&] { return Frame().Core().Engine().TickCount() > ticks + 2; });
    }
};

}  // namespace

// New, Open, a recent file, a dropped file, Exit and SIGTERM during a run
// ask first; No keeps the experiment and its run as they were.
TEST_F(ClosingTest, EveryCloseDuringARunAsksAndNoKeepsTheRunGoing) {
    Start();
    CExperimentDocument& doc = RunningExperiment();
    CExperimentRun& run = *Frame().Core().Run();
    const QString other = QString::fromStdString(Other());
    const std::vector<std::pair<const char*, std::function<void()>>> closes = {
        {"New", [&] { Frame().Action(Command::kFileNew)->trigger(); }},
        {"Open",
         [&] {
             ui.openAnswers = {Other()};
             Frame().Action(Command::kFileOpen)->trigger();
         }},
        {"recent file", [&] { app->OnOpenRecentFile(0); }},
        {"dropped file", [&] { Frame().OpenDroppedFiles({QUrl::fromLocalFile(other)}); }},
        {"Exit", [&] { Frame().Action(Command::kAppExit)->trigger(); }},
        {"close box", [&] { EXPECT_FALSE(Frame().close()); }},
        {"SIGTERM",
         [&] {
             const std::size_t asked = ui.messages.size();
             SendToSelf(SIGTERM);
             EXPECT_TRUE(WaitUntil([&] { return ui.messages.size() > asked; }));
         }},
    };
    ASSERT_EQ(app->RecentFiles().Files().value(0), other);
    for (const auto& [name, close] : closes) {
        SCOPED_TRACE(name);
        ui.messages.clear();
        ui.messageAnswers = {MessageAnswer::No};
        close();
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, kRunQuestion);
        EXPECT_EQ(ui.messages[0].buttons, MessageButtons::YesNo);
        EXPECT_EQ(ui.messages[0].icon, MessageIcon::Question);
        EXPECT_EQ(app->GetActiveDoc(), &doc);
        EXPECT_FALSE(app->WaitingForRunEnd());
        EXPECT_TRUE(RunGoesOn());
        EXPECT_TRUE(Frame().isVisible());
    }

    // A paused run is a run in progress too, and stays paused.
    Frame().Action(Command::kPause)->trigger();
    ASSERT_EQ(run.State(), RunState::Paused);
    ui.messages.clear();
    ui.messageAnswers = {MessageAnswer::No};
    Frame().Action(Command::kFileNew)->trigger();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, kRunQuestion);
    EXPECT_EQ(run.State(), RunState::Paused);
    EXPECT_EQ(app->GetActiveDoc(), &doc);
    EXPECT_TRUE(RecordedEnds().empty());
}

// Yes stops the run as closed; the next experiment opens only once the
// run's end has gone out, which the window waits for as an event.
TEST_F(ClosingTest, YesStopsTheRunAsClosedAndTheFileOpensAfterTheRunsEnd) {
    Start();
    CExperimentDocument& doc = RunningExperiment();
    ui.messageAnswers = {MessageAnswer::Yes};
    ui.openAnswers = {Other()};
    Frame().Action(Command::kFileOpen)->trigger();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, kRunQuestion);
    // Still there, finishing: its windows stay the workers' target until the end.
    EXPECT_EQ(app->GetActiveDoc(), &doc);
    EXPECT_TRUE(app->WaitingForRunEnd());
    EXPECT_TRUE(Frame().Core().Engine().StopRequested() || Frame().Core().Engine().State() == RunState::Finishing);

    ASSERT_TRUE(WaitUntil([&] { return app->DocumentTitle() == "other.kdx"; }));
    EXPECT_TRUE(Frame().Core().Engine().IsIdle());
    EXPECT_FALSE(app->WaitingForRunEnd());
    EXPECT_EQ(RecordedEnds(), std::vector<std::string>{"closed"});
}

TEST_F(ClosingTest, ExitDuringARunClosesTheProgramOnceTheRunHasEnded) {
    Start();
    RunningExperiment();
    ui.messageAnswers = {MessageAnswer::Yes};
    EXPECT_FALSE(Frame().close()) << "not before the run's end";
    EXPECT_TRUE(Frame().isVisible());
    // Asked again meanwhile (a second SIGTERM), nothing more is asked.
    SendToSelf(SIGTERM);
    ASSERT_TRUE(WaitUntil([&] { return !Frame().isVisible(); }));
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(app->GetActiveDoc(), nullptr);
    EXPECT_TRUE(Frame().Core().Engine().IsIdle());
    EXPECT_EQ(RecordedEnds(), std::vector<std::string>{"closed"});
}

// A file that cannot be read, by whichever way it comes, is said and leaves
// the changed experiment open: nothing is asked, nothing is closed.
TEST_F(ClosingTest, AnUnreadableFileLeavesTheCurrentExperimentOpen) {
    Start();
    const std::string bad = (temp / "bad.kdx").string();
    SaveNewExperimentAs(bad);  // in the recent files
    std::ofstream(bad, std::ios::trunc) << "not an experiment";
    Frame().Action(Command::kFileNew)->trigger();
    CExperimentDocument& doc = *app->GetActiveDoc();
    doc.SetExperimentTime(60'000);
    doc.SetModifiedFlag();

    const QString path = QString::fromStdString(bad);
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"Open",
         [&] {
             ui.openAnswers = {bad};
             Frame().Action(Command::kFileOpen)->trigger();
         }},
        {"dropped file", [&] { Frame().OpenDroppedFiles({QUrl::fromLocalFile(path)}); }},
        {"recent file", [&] { app->OnOpenRecentFile(int(app->RecentFiles().Files().indexOf(path))); }},
    };
    for (const auto& [name, open] : ways) {
        SCOPED_TRACE(name);
        ui.messages.clear();
        open();
        ASSERT_EQ(ui.messages.size(), 1u) << "the reason, and no save question";
        EXPECT_EQ(ui.messages[0].text.rfind("Could not open \"" + bad + "\".", 0), 0u) << ui.messages[0].text;
        EXPECT_EQ(ui.messages[0].icon, MessageIcon::Error);
        EXPECT_EQ(app->GetActiveDoc(), &doc);
        EXPECT_EQ(app->DocumentTitle(), "Vantor1");
        EXPECT_TRUE(doc.IsModified());
        EXPECT_EQ(Frame().MdiArea().subWindowList().size(), 2);
    }
    EXPECT_FALSE(app->RecentFiles().Files().contains(path)) << "a recent file that cannot be read leaves the list";
}

namespace {

// Every modal dialog that comes up, in order ("QMessageBox: its text", or
// its class): the first gets the close request (the signal), the save
// question is answered No and the run question Yes; the program itself
// ends the others.
class ModalWatch {
public:
    explicit ModalWatch(int signal) : m_signal(signal) {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Look(); });
        m_timer.start();
    }

    QStringList seen;
    QString progressNote;  // what the progress dialog said after the close request

private:
    void Look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last) return;
        m_last = modal;
        auto* box = qobject_cast<QMessageBox*>(modal);
        seen << (box ? "QMessageBox: " + box->text() : QString(modal->metaObject()->className()));
        if (seen.size() == 1) {
            SendToSelf(m_signal);
            if (auto* progress = qobject_cast<CProgressDialog*>(modal)) {
                WaitUntil([&] { return !progress->Note().isEmpty(); });
                progressNote = progress->Note();
            }
        } else if (box && box->text() == kSaveQuestion) {
            box->button(QMessageBox::No)->click();
        } else if (box && box->text() == kRunQuestion) {
            box->button(QMessageBox::Yes)->click();
        }
    }

    int m_signal;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};

// How each case opens its dialog, as the user would.
enum class Opening { Unplug, New, StartWithoutController, Open, ModeSetup, AfterStop, RunRecords, About, Download, NewDuringRun };

struct ModalCase {
    const char* name;
    Opening opening;
    const char* dialog;  // the first dialog, as the watch names it (its beginning)
    int signal;
    bool changed;  // the experiment is changed: the save question comes at the close
};

void PrintTo(const ModalCase& c, std::ostream* out) { *out << c.name; }

class CloseDuringModalTest : public ClosingTest, public ::testing::WithParamInterface<ModalCase> {
protected:
    void Trigger(int command) { Frame().Action(command)->trigger(); }
};

}  // namespace

// A close request while a dialog is open ends the dialog as its Cancel
// would, lets its caller finish, then closes as usual: the save question for
// the changed experiment, the run question during a run, and nothing used
// after it was freed (run under AddressSanitizer).
TEST_P(CloseDuringModalTest, EndsTheDialogLetsItsCallerFinishAndClosesAsUsual) {
    const ModalCase& c = GetParam();
    ModalWatch watch(c.signal);
    Start(std::nullopt, c.opening != Opening::StartWithoutController, false);
    // Download and Run wait until the time line has polled the controller a while.
    const auto experiment = [&](int ms) {
        if (c.opening == Opening::Download || c.opening == Opening::NewDuringRun) {
            ReadyExperiment(ms, {{0, 0, ms / 2}});
        } else {
            Trigger(Command::kFileNew);
        }
        if (c.changed) app->GetActiveDoc()->SetModifiedFlag();
    };
    switch (c.opening) {
        case Opening::StartWithoutController:
            break;  // the retry question came during Start
        case Opening::Unplug:
            experiment(60'000);
            Emulator().Unplug();  // the poll says so
            break;
        case Opening::Download:
            experiment(1'000);
            Trigger(Command::kDownload);
            break;
        case Opening::NewDuringRun:
            experiment(600'000);
            Trigger(Command::kModeOnline);
            Trigger(Command::kRun);
            ASSERT_EQ(Frame().Core().Engine().State(), RunState::Running);
            Trigger(Command::kFileNew);
            break;
        default: {
            experiment(60'000);
            const std::map<Opening, int> commands = {
                {Opening::New, Command::kFileNew},          {Opening::Open, Command::kFileOpen},
                {Opening::ModeSetup, Command::kModeSetup},  {Opening::AfterStop, Command::kAfterStop},
                {Opening::RunRecords, Command::kRunRecords}, {Opening::About, Command::kAppAbout}};
            Trigger(commands.at(c.opening));
        }
    }
    ASSERT_TRUE(WaitUntil([&] { return !Frame().isVisible(); }, 60'000)) << watch.seen.join(" | ").toStdString();
    EXPECT_EQ(app->GetActiveDoc(), nullptr);
    ASSERT_FALSE(watch.seen.isEmpty());
    EXPECT_TRUE(watch.seen.front().startsWith(c.dialog)) << watch.seen.front().toStdString();
    const QString saveQuestion = QString("QMessageBox: ") + kSaveQuestion;
    const int saveQuestions = !c.changed ? 0 : c.opening == Opening::New ? 2 : 1;
    EXPECT_EQ(watch.seen.count(saveQuestion), saveQuestions) << watch.seen.join(" | ").toStdString();
    if (c.changed) {
        EXPECT_EQ(watch.seen.back(), saveQuestion);
    }
    if (c.opening == Opening::Download) {
        EXPECT_EQ(watch.progressNote, CProgressDialog::kClosesAfterText);
    }
    if (c.opening == Opening::NewDuringRun) {
        EXPECT_EQ(watch.seen, QStringList(2, QString("QMessageBox: ") + kRunQuestion));
        EXPECT_EQ(RecordedEnds(), std::vector<std::string>{"closed"});
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachDialog, CloseDuringModalTest,
    ::testing::Values(
        ModalCase{"information_box", Opening::Unplug, "QMessageBox: Vantor-4 Disconnected!", SIGTERM, true},
        ModalCase{"save_question", Opening::New, "QMessageBox: Save changes", SIGTERM, true},
        ModalCase{"run_question", Opening::NewDuringRun, "QMessageBox: A run is in progress", SIGTERM, false},
        ModalCase{"retry_question", Opening::StartWithoutController, "QMessageBox: Can't connect to Vantor-4!",
                  SIGTERM, false},
        ModalCase{"file_dialog", Opening::Open, "QFileDialog", SIGINT, true},
        ModalCase{"Mode_Setup", Opening::ModeSetup, "CModeSetupDialog", SIGTERM, true},
        ModalCase{"After_Stop", Opening::AfterStop, "CAfterStopDialog", SIGTERM, true},
        ModalCase{"Run_Records", Opening::RunRecords, "CRunRecordsDialog", SIGTERM, true},
        ModalCase{"About", Opening::About, "CAboutDialog", SIGINT, true},
        ModalCase{"download", Opening::Download, "CProgressDialog", SIGTERM, true}),
    [](const ::testing::TestParamInfo<ModalCase>& info) { return std::string(info.param.name); });
