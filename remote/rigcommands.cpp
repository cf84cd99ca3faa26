/*
 * Carries out remote commands on the open experiment and answers each with a JSON object. Execute
 * passes the command to Dispatch, which picks a private method per verb; most of these ask the
 * run's OnUpdate rules first, turn a refusal into a reason, and only then call the matching Do
 * step. After each command, refused or not, Execute gives the publisher a fresh status. StatusNow
 * reads that stored status together with the engine's live state, which lets it answer without the
 * owner's thread.
 */
#include "remote/rigcommands.h"

#include <filesystem>
#include <utility>

#include "device/reports.h"
#include "model/runcontent.h"
#include "model/timetext.h"
#include "model/valveprogram.h"
#include "remote/modenames.h"
#include "remote/rigpublisher.h"
#include "run/experimentrun.h"
#include "run/runengine.h"

namespace {

using nlohmann::json;

const char* const kNoExperiment = "no experiment is open";
const char* const kUnsaved = "the open experiment has unsaved changes: save it first";
const char* const kNoController = "no controller connected";
const char* const kNotReady = "the controller is getting ready";
const char* const kNoRun = "no run is under way";

// What keeps the controller busy, as a refusal says it.
const char* BusyText(RunState state) {
    // Idle gives the text for pause and stop, which are refused when there is no run. The return
    // after the switch covers a value outside the enumerators.
    switch (state) {
        case RunState::Idle: return kNoRun;
        case RunState::Running:
        case RunState::Paused: return "a run is under way";
        case RunState::Finishing: return "a run is ending";
        case RunState::Downloading: return "a download is under way";
    }
    return "a run is under way";
}

json NotOffered(const char* verb, const char* why) {
    return RefusedReply(std::string(verb) + " is not offered now: " + why);
}

// Adds "ok" to the fields given; with none the reply is just {"ok": true}.
json Done(json reply = json::object()) {
    reply["ok"] = true;
    return reply;
}

// The events a run of the experiment sends, on the rig when it compensates;
// compiled apart, so that the table and image read from the file stay as
// they were, for the download and the next save.
ValveProgram RunProgram(const CExperimentDocument& doc) {
    // With compensation off an empty TransitRig is compiled in place of the document's own rig.
    return CompileCompensated(RunContentOf(doc), doc.Transit().compensate ? doc.Transit().rig : TransitRig{});
}

}  // namespace

CRigCommands::CRigCommands(CRunEngine& engine, std::function<bool()> connected, CRigPublisher& publisher)
    : m_engine(engine), m_connected(std::move(connected)), m_publisher(publisher) {}

// The order matters: the command first, then the status it leaves behind, then the reply. For
// Status the result of Dispatch, even a refusal from Unavailable, is discarded and the reply is
// built from the status just published.
json CRigCommands::Execute(const RemoteCommand& command) {
    json reply = Dispatch(command);
    // A command may have opened an experiment or changed the mode: the
    // stream and a status read on another thread say so from now on. An
    // experiment opened or a mode chosen told the controller its mode.
    const bool modeSent = (command.verb == RemoteVerb::Open || command.verb == RemoteVerb::Mode) &&
                          reply.value("ok", false);
    PublishStatus(modeSent);
    return command.verb == RemoteVerb::Status ? StatusNow() : reply;
}

// Must run on the owner's thread, as it reads the document; the copy it leaves in the publisher is
// what other threads may read.
void CRigCommands::PublishStatus(bool modeSent) {
    m_publisher.SetStatus(RigStatusOf(ExperimentRun(), m_engine, m_connected()), modeSent);
}

json CRigCommands::Dispatch(const RemoteCommand& command) {
    // Asked before anything else, so an owner that cannot take a command now has changed nothing
    // when it refuses.
    if (const std::string why = Unavailable(command); !why.empty()) return RefusedReply(why);
    switch (command.verb) {
        // A null placeholder that Execute replaces. Calling value() on a null json throws, which
        // is why Execute tests the verb before it looks for "ok".
        case RemoteVerb::Status: return {};
        case RemoteVerb::Open: return Open(command.argument);
        // A mark outside a run still gets "ok": true; "recorded": false tells the client that it
        // went into no run's record.
        case RemoteVerb::Mark: return Done({{"recorded", m_publisher.Mark(command.argument)}});
        default: break;
    }
    // The verbs below need an open experiment; the three above work without one.
    CExperimentRun* run = ExperimentRun();
    if (!run) return RefusedReply(kNoExperiment);
    switch (command.verb) {
        case RemoteVerb::Mode: return Mode(*run, command.mode);
        case RemoteVerb::Run: return Run(*run);
        case RemoteVerb::Pause: return Pause(*run);
        case RemoteVerb::Stop: return Stop(*run);
        case RemoteVerb::Download: return Download(*run);
        case RemoteVerb::Estimate: return Estimate(run->Document());
        default: return RefusedReply("unknown command");
    }
}

json CRigCommands::StatusNow() const {
    // The mode, path, modified flag and experiment time are as old as the last SetStatus, while
    // the run state, tick and connection are read now.
    const RigStatus status = m_publisher.Status();
    RunState state = m_engine.State();
    // A stop given takes effect at the next tick: the run is ending already.
    if ((state == RunState::Running || state == RunState::Paused) && m_engine.StopRequested()) {
        state = RunState::Finishing;
    }
    const RigBridge bridge = m_publisher.Bridge();
    return Done({{"connected", m_connected()},
                 {"answering", status.answering},
                 {"mode", ModeName(status.mode)},
                 {"run_state", RunStateText(state)},
                 {"experiment", status.experimentPath.empty() ? json(nullptr) : json(status.experimentPath)},
                 {"modified", status.modified},
                 {"tick", m_engine.ReadRunTicks().counted},
                 {"experiment_time_ms", status.experimentTimeMs},
                 {"experiment_time", FormatTime(status.experimentTimeMs)},
                 {"bridge", bridge.state},
                 {"bridge_dropped", bridge.dropped}});
}

json CRigCommands::Open(const std::string& path) {
    const CExperimentRun* run = ExperimentRun();
    // Never discards changes and never asks: the client saves first.
    if (run && run->Document().IsModified()) return RefusedReply(kUnsaved);
    // The engine must be idle before OpenExperiment replaces the experiment; run is not used after
    // that call, since it belongs to the one replaced.
    if (!m_engine.IsIdle()) return NotOffered("open", BusyText(m_engine.State()));
    if (!std::filesystem::path(path).is_absolute()) return RefusedReply("open needs an absolute path");
    const std::string why = OpenExperiment(path);
    if (!why.empty()) return RefusedReply(why);
    return Done({{"experiment", path}});
}

json CRigCommands::Mode(CExperimentRun& run, int mode) {
    if (!run.OnUpdateMode(mode).enabled) {
        return NotOffered("mode", m_connected() ? BusyText(m_engine.State()) : kNoController);
    }
    const std::string why = DoMode(mode);
    if (!why.empty()) return RefusedReply(why);
    // The mode is read back from the run, so the reply names the mode in force and not just the
    // one asked for.
    return Done({{"mode", ModeName(run.Mode())}});
}

json CRigCommands::Run(CExperimentRun& run) {
    if (!run.OnUpdateRun().enabled) {
        return NotOffered("run", m_connected() ? BusyText(m_engine.State()) : kNoController);
    }
    // Read before DoRun, which changes the state: afterwards a resumed run could not be told from
    // a new one.
    const bool resuming = m_engine.State() == RunState::Paused;
    const std::string why = DoRun();
    if (!why.empty()) return RefusedReply(why);
    return Done({{"run", resuming ? "resumed" : "started"}});
}

json CRigCommands::Pause(CExperimentRun& run) {
    if (!run.OnUpdatePause().enabled) {
        // Read once so that both tests below see the same state. Paused has its own text, Idle
        // gives "no run is under way", and Running with pause still not enabled means the
        // controller is not ready.
        const RunState state = m_engine.State();
        return NotOffered("pause", state == RunState::Paused    ? "the run is paused"
                                   : state != RunState::Running ? BusyText(state)
                                                                : kNotReady);
    }
    const std::string why = DoPause();
    if (!why.empty()) return RefusedReply(why);
    return Done();
}

json CRigCommands::Stop(CExperimentRun& run) {
    if (!run.OnUpdateStop().enabled) {
        // A run under way that cannot be stopped yet is waiting for the controller; otherwise the
        // state itself is the reason, such as a download.
        return NotOffered("stop", run.IsRunUnderWay() ? kNotReady : BusyText(m_engine.State()));
    }
    const std::string why = DoStop();
    if (!why.empty()) return RefusedReply(why);
    return Done();
}

json CRigCommands::Download(CExperimentRun& run) {
    if (!run.OnUpdateDownload().enabled) {
        // The reasons go from the most basic on: no controller, then a busy engine, and when
        // neither holds, a controller not ready.
        return NotOffered("download", !m_connected() ? kNoController
                                      : !m_engine.IsIdle()   ? BusyText(m_engine.State())
                                                             : kNotReady);
    }
    // Its progress and end go out on the event stream.
    Later([this] { DoDownload(); });
    // "started" says only that the step was handed to Later; success or failure comes in the
    // download event. The step holds this object's pointer, so the object must live until it has
    // run.
    return Done({{"download", "started"}});
}

json CRigCommands::Estimate(CExperimentDocument& doc) {
    // Compiled only to be measured: the event count and pre-roll are taken from it and nothing is
    // sent to the controller.
    const ValveProgram program = RunProgram(doc);
    return Done({{"experiment_time_ms", doc.ExperimentTime()},
                 {"experiment_time", FormatTime(doc.ExperimentTime())},
                 {"events", program.events.size()},
                 {"compensated", doc.Transit().compensate},
                 {"pre_roll_ms", program.preRollMs},
                 {"download_ms", DownloadTimeLeft(0).count()}});
}

std::string CRigCommands::DoMode(int mode) {
    ExperimentRun()->SelectMode(mode);
    return {};
}

std::string CRigCommands::DoRun() { return RunAnswerText(ExperimentRun()->OnRunCommand()); }

std::string CRigCommands::DoPause() {
    ExperimentRun()->OnPause();
    // OnPause gives no answer, so the state afterwards decides. If the run has gone to Finishing
    // instead, the client is refused with "a run is ending".
    const RunState state = m_engine.State();
    return state == RunState::Paused ? std::string() : BusyText(state);
}

std::string CRigCommands::DoStop() {
    // Success is not judged by the state here, because a stop takes effect at the next tick; until
    // then StatusNow shows the run as finishing.
    ExperimentRun()->OnStop();
    return {};
}

void CRigCommands::DoDownload() {
    // Tested again because this may run well after the reply, when the experiment may have been
    // closed. The other Do steps follow directly on the test in Dispatch.
    if (CExperimentRun* run = ExperimentRun()) run->OnDownload();
}
