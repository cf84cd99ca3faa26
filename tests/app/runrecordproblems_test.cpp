// What the window says of a run record that fails.

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string_view>

#include "app/commandids.h"
#include "diskfullatend.h"
#include "apptestfixture.h"
#include "run/runengine.h"
#include "run/runrecorder.h"

namespace {

class RunRecordProblemsTest : public AppTest {};

}  // namespace

// The record's end line fails after the workers have ended: the window says
// so, once, when the record has been finished.
TEST_F(RunRecordProblemsTest, ARecordWhoseDiskFillsAtTheEndLineIsToldOnce) {
    Start();
    CTAVIRDoc& doc = ReadyExperiment(200, {{0, 0, 100}});
    Frame().Engine().Recorder().SetWriteCall(FullFromTheEndLine);
    Frame().Action(Command::kModeOnline)->trigger();
    Frame().Action(Command::kRun)->trigger();
    ASSERT_FALSE(doc.IsIdle());
    ASSERT_TRUE(WaitUntil([&] { return !ui.messages.empty(); }));
    Frame().Engine().Recorder().Flush();
    QCoreApplication::processEvents();
    ASSERT_EQ(ui.messages.size(), 1u);
    const std::string file = Frame().Engine().Recorder().Files().front().string();
    EXPECT_EQ(ui.messages[0].text, "The run record is incomplete: " + file + ": No space left on device");
    EXPECT_EQ(ui.messages[0].icon, MessageIcon::Warning);
}

// A record that cannot be made is said while the run goes on.
TEST_F(RunRecordProblemsTest, ARecordThatCannotBeMadeIsToldAndTheRunGoesOn) {
    Start();
    CTAVIRDoc& doc = ReadyExperiment(600'000, {{0, 0, 300'000}});
    std::ofstream(temp / "not-a-folder") << "";
    Frame().Engine().Recorder().SetPlaces(temp / "not-a-folder" / "runs");
    Frame().Action(Command::kModeOnline)->trigger();
    Frame().Action(Command::kRun)->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !ui.messages.empty(); }));
    EXPECT_TRUE(doc.IsRunUnderWay());
    const std::string& text = ui.messages[0].text;
    EXPECT_TRUE(text.starts_with("The run record cannot be written: " + (temp / "not-a-folder").string())) << text;
    EXPECT_TRUE(text.ends_with("\nThe run goes on without it.")) << text;
    Frame().Action(Command::kStop)->trigger();
    ASSERT_TRUE(WaitUntil([&] { return doc.m_workerList.empty() && Frame().Engine().IsIdle(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(ui.messages.size(), 1u) << ui.messages.back().text;
}
