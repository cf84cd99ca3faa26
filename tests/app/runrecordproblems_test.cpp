// What the window says of a run record that fails.

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string_view>

#include <QStatusBar>

#include "app/commandids.h"
#include "app/noticebar.h"
#include "apptestfixture.h"
#include "diskfullatend.h"
#include "run/runengine.h"
#include "run/runrecorder.h"

namespace {

class RunRecordProblemsTest : public AppTest {
protected:
    // What the window's notice bar says.
    std::string Notice() { return Frame().Notice().Text().toStdString(); }
};

}  // namespace

// The record's end line fails after the workers have ended: the window says
// so, once, when the record has been finished, in its notice bar.
TEST_F(RunRecordProblemsTest, ARecordWhoseDiskFillsAtTheEndLineIsToldOnce) {
    Start();
    ReadyExperiment(200, {{0, 0, 100}});
    CExperimentRun& run = *Frame().Core().Run();
    Frame().Core().Engine().Recorder().SetWriteCall(FullFromTheEndLine);
    Frame().Action(Command::kModeOnline)->trigger();
    Frame().Action(Command::kRun)->trigger();
    ASSERT_FALSE(run.IsIdle());
    ASSERT_TRUE(WaitUntil([&] { return !Notice().empty(); }));
    Frame().Core().Engine().Recorder().Flush();
    QCoreApplication::processEvents();
    const std::string file = Frame().Core().Engine().Recorder().Files().front().string();
    EXPECT_EQ(Notice(), "The run record is incomplete: " + file + ": No space left on device");
    EXPECT_TRUE(ui.messages.empty()) << "no box that waits for an answer: " << ui.messages.front().text;
}

// A record that cannot be made is said while the run goes on: in the status
// bar and the notice bar, never in a box that would take the keys from Stop.
TEST_F(RunRecordProblemsTest, ARecordThatCannotBeMadeIsToldAndTheRunGoesOn) {
    Start();
    ReadyExperiment(600'000, {{0, 0, 300'000}});
    CExperimentRun& run = *Frame().Core().Run();
    std::ofstream(temp / "not-a-folder") << "";
    Frame().Core().Engine().Recorder().SetPlaces(temp / "not-a-folder" / "runs");
    Frame().Action(Command::kModeOnline)->trigger();
    Frame().Action(Command::kRun)->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !Notice().empty(); }));
    EXPECT_TRUE(run.IsRunUnderWay());
    const std::string text = Notice();
    EXPECT_TRUE(text.starts_with("The run record cannot be written: " + (temp / "not-a-folder").string())) << text;
    EXPECT_TRUE(text.ends_with("\nThe run goes on without it.")) << text;
    EXPECT_TRUE(Frame().statusBar()->currentMessage().startsWith("The run record cannot be written: "));
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().text;
    Frame().Action(Command::kStop)->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !run.HasWorker() && Frame().Core().Engine().IsIdle(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(Notice(), text) << "told once";
}
