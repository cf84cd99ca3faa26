// The control socket's commands against a document on the emulated
// controller: each reply, and what the command did.

#include "remote/rigcommands.h"

#include <functional>
#include <utility>
#include <variant>

#include "recordingsink.h"
#include "remote/rigpublisher.h"
#include "runfixture.h"

namespace {

using nlohmann::json;

// The owner's side: the document, opening a file, and steps for after the reply.
class TestRigCommands : public CRigCommands {
public:
    using CRigCommands::CRigCommands;

    // Not owned; null stands for no experiment open. The last rows of the table set it so, and
    // status then tells of an unmodified experiment of length 0 although doc still has its
    // modified flag.
    CExperimentRun* experimentRun = nullptr;
    // Empty lets the open succeed; any other text comes back as the error.
    std::string openAnswer;            // what opening a file says
    std::vector<std::string> opened;   // the paths asked to be opened
    // Steps are kept instead of run, so a test can look at the state between the reply and the
    // step, then run the step itself.
    std::vector<std::function<void()>> later;

protected:
    CExperimentRun* ExperimentRun() override { return experimentRun; }
    std::string OpenExperiment(const std::string& path) override {
        opened.push_back(path);
        return openAnswer;
    }
    void Later(std::function<void()> step) override { later.push_back(std::move(step)); }
};

class RigCommandsTest : public DocumentRunFixture {
protected:
    void SetUp() override {
        DocumentRunFixture::SetUp();
        // A run that is not ready refuses commands such as download with "the controller is
        // getting ready", so the tests start from a ready one.
        run.SetReady(true);
        commands.experimentRun = &run;
    }

    // Goes through the real parser. A request that does not parse fails the test here, so a
    // mistyped row cannot pass for a refusal by the commands.
    json Execute(const std::string& request) {
        const auto parsed = ParseRemoteCommand(request);
        if (!std::holds_alternative<RemoteCommand>(parsed)) {
            ADD_FAILURE() << request << ": " << std::get<RemoteCommandError>(parsed).message;
            return {};
        }
        return commands.Execute(std::get<RemoteCommand>(parsed));
    }

    RecordingSink sink;
    // Members are made in the order they are declared: the publisher takes the sink and the
    // commands take the publisher, so these three must keep their order.
    CRigPublisher publisher{sink, engine};
    // The lambda reads connected at each call, which lets a step unplug the controller and plug it
    // in again.
    TestRigCommands commands{engine, [this] { return connected.load(); }, publisher};
};

json Refused(const std::string& why) { return {{"ok", false}, {"error", why}}; }

}  // namespace

// The commands in the order a session gives them, each offered or refused
// as the window offers or refuses it.
TEST_F(RigCommandsTest, EachCommandAsTheWindowOffersIt) {
    Experiment(60'000, {{0, 0, 30'000}, {1, 60, 1'000}});
    // As read from a file, without an event table: an estimate leaves both.
    ExperimentState read = doc.CaptureState();
    read.events.clear();
    // Three arbitrary bytes are enough to show whether the estimate replaced the stored image.
    read.image = {1, 2, 3};
    doc.RestoreState(read);
    // The rows are one session and cannot be reordered: each starts from the state the earlier
    // ones left. The connection lost before "mode manual", for instance, comes back only after the
    // second download that follows.
    const struct Step {
        const char* command;
        json reply;  // a refusal exactly; of a success, the fields given
        // The empty defaults let a row stop after its reply; a row that needs only after gives an
        // empty lambda for before.
        std::function<void()> before = [] {};
        std::function<void()> after = [] {};
    } steps[] = {
        {"status",
         {{"ok", true},
          {"connected", true},
          {"mode", "manual"},
          {"run_state", "idle"},
          {"experiment", nullptr},
          {"modified", false},
          {"tick", 0},
          {"experiment_time_ms", 60'000},
          {"experiment_time", "00:01:00.00"}}},
        {"estimate",
         {{"ok", true},
          {"experiment_time_ms", 60'000},
          {"experiment_time", "00:01:00.00"},
          {"events", 4},
          {"download_ms", DownloadTimeLeft(0).count()}},
         [] {},
         [this] {
             EXPECT_EQ(doc.DownloadImage(), (std::vector<std::uint8_t>{1, 2, 3}));
             // The reply counts 4 events, yet the document's own table stays empty.
             EXPECT_EQ(doc.Events().GetSize(), 0);
         }},
        {"run", Refused("Choose On-line mode to run")},
        {"pause", Refused("pause is not offered now: no run is under way")},
        {"stop", Refused("stop is not offered now: no run is under way")},
        {"mode online", {{"ok", true}, {"mode", "online"}}, [] {},
         [this] {
             EXPECT_EQ(run.Mode(), MODE_ONLINE);
             EXPECT_EQ(sink.Messages({"mode"}).back().body, json({{"mode", "online"}}));
             // The writes are waited for before the last one is read.
             EXPECT_TRUE(watched.WaitForWrites(4)) << "the New's Manual, then On-line, each twice";
             EXPECT_EQ(Sent().back(), "00880000");
         }},
        {"run", {{"ok", true}, {"run", "started"}}, [] {},
         [this] {
             EXPECT_EQ(engine.State(), RunState::Running);
             // These two ticks are the "tick" of 2 that the status of the paused run gives below.
             Ticks(2);
         }},
        {"mode offline", Refused("mode is not offered now: a run is under way")},
        {"open /lab/other.kdx", Refused("open is not offered now: a run is under way")},
        {"download", Refused("download is not offered now: a run is under way")},
        {"mark washout", {{"ok", true}, {"recorded", true}}},
        {"pause", {{"ok", true}}, [] {}, [this] { EXPECT_EQ(engine.State(), RunState::Paused); }},
        {"pause", Refused("pause is not offered now: the run is paused")},
        {"status", {{"ok", true}, {"mode", "online"}, {"run_state", "paused"}, {"tick", 2}}},
        {"run", {{"ok", true}, {"run", "resumed"}}, [] {},
         [this] { EXPECT_EQ(engine.State(), RunState::Running); }},
        {"stop", {{"ok", true}}, [] {},
         [this] {
             // The reply to stop comes before the run has ended: until the next tick there is only
             // a request, shown as "finishing".
             EXPECT_TRUE(engine.StopRequested());
             EXPECT_EQ(commands.StatusNow()["run_state"], "finishing") << "the stop takes effect at the next tick";
             Ticks(1);
             EXPECT_TRUE(FinishRun(5'000));
         }},
        {"mark late", {{"ok", true}, {"recorded", false}}},
        {"download", Refused("download is not offered now: the controller is getting ready"),
         [this] { run.SetReady(false); }, [this] { run.SetReady(true); }},
        {"mode manual", Refused("mode is not offered now: no controller connected"),
         [this] { connected = false; }},
        {"run", Refused("run is not offered now: no controller connected")},
        {"download", Refused("download is not offered now: no controller connected"), [] {},
         [this] { connected = true; }},
        {"open other.kdx", Refused("open needs an absolute path")},
        {"open /lab/bad.kdx", Refused("/lab/bad.kdx: not an experiment file"),
         [this] { commands.openAnswer = "/lab/bad.kdx: not an experiment file"; },
         [this] { commands.openAnswer.clear(); }},
        {"open /lab/other.kdx", {{"ok", true}, {"experiment", "/lab/other.kdx"}}, [this] { sink.Clear(); },
         [this] {
             // other.kdx without a folder is not in the list, as a relative path is refused before
             // the owner is asked; bad.kdx is, as the owner itself turned it down.
             EXPECT_EQ(commands.opened, (std::vector<std::string>{"/lab/bad.kdx", "/lab/other.kdx"}));
             // The sink was cleared before this step, so only the message caused by this open is
             // counted.
             EXPECT_EQ(sink.Messages({"mode"}).size(), 1u) << "an experiment opened tells the controller its mode";
         }},
        {"open /lab/third.kdx", Refused("the open experiment has unsaved changes: save it first"),
         [this] { doc.SetModifiedFlag(); }, [this] { EXPECT_EQ(commands.opened.size(), 2u) << "not asked to open"; }},
        {"status", {{"ok", true}, {"modified", true}, {"run_state", "idle"}}},
        {"run", Refused("no experiment is open"), [this] { commands.experimentRun = nullptr; }},
        {"mode online", Refused("no experiment is open")},
        {"pause", Refused("no experiment is open")},
        {"stop", Refused("no experiment is open")},
        {"download", Refused("no experiment is open")},
        {"estimate", Refused("no experiment is open")},
        {"status", {{"ok", true}, {"experiment", nullptr}, {"modified", false}, {"experiment_time_ms", 0}}},
        {"mark between", {{"ok", true}, {"recorded", false}}},
        {"open /lab/other.kdx", {{"ok", true}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        step.before();
        const json reply = Execute(step.command);
        // The row is const, and nlohmann's const operator[] needs the key to be there, so each row
        // has to give "ok".
        if (step.reply["ok"] == false) {
            EXPECT_EQ(reply, step.reply);
        } else {
            // Only the fields named in the row are compared, so a new field in a reply breaks no
            // row.
            for (const auto& [key, value] : step.reply.items()) EXPECT_EQ(reply[key], value) << key;
        }
        // Runs even when an expectation above failed, so that the rows after it still find the
        // state they build on.
        step.after();
    }
    // The downloads in the table were all refused, so none left a step behind.
    EXPECT_TRUE(commands.later.empty()) << "no download was started";
}

// Download replies at once; the download goes on after the reply, and its
// end comes on the event stream.
TEST_F(RigCommandsTest, DownloadRepliesBeforeItRuns) {
    Experiment(10'000, {{0, 1'000, 2'000}});
    EXPECT_EQ(Execute("download"), json({{"ok", true}, {"download", "started"}}));
    ASSERT_EQ(commands.later.size(), 1u);
    // With the step kept but not run, the engine is still idle and the stream has told nothing:
    // the reply alone starts no transfer.
    EXPECT_TRUE(engine.IsIdle());
    EXPECT_TRUE(sink.Messages({"download"}).empty());

    // Unplugged after the reply and before the step, so the command is accepted and the failure
    // can show only on the stream.
    emulator.Unplug();  // the download then fails at its first report
    commands.later.front()();
    const auto told = sink.Messages({"download"});
    // At least two, so that the first and the last message looked at below are different ones.
    ASSERT_GE(told.size(), 2u);
    EXPECT_EQ(told.front().body["event"], "started");
    EXPECT_EQ(told.back().body["event"], "failed");
    EXPECT_EQ(told.back().body["result"], "lost");
    // A failed download must leave the engine idle again.
    EXPECT_TRUE(engine.IsIdle());
}
