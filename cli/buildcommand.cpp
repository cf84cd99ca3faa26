// build: a new experiment made from JSON exactly as a user makes it in the
// Setup Window, channel by channel, each applied, then saved.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

#include "cliexperimentfile.h"
#include "cliuiservices.h"
#include "commands.h"
#include "experimentjson.h"
#include "experimentsetup.h"
#include "jsonsyntax.h"
#include "model/experimentdocument.h"
#include "model/setupformstate.h"
#include "model/timetext.h"
#include "platform/view.h"
#include "standardstreams.h"

namespace {

using nlohmann::json;

// No experiment description comes near this size.
constexpr std::size_t kMaxJsonBytes = 64 * 1024 * 1024;

// The setup form as a view of the document: each update hint goes to the
// form's state, as the window's form hands it on.
class FormView : public CView {
public:
    explicit FormView(CSetupFormState& state) : m_state(state) {}
    void OnUpdate(CView*, long hint) override { m_state.OnUpdate(hint); }

private:
    CSetupFormState& m_state;
};

std::vector<TimetableRow> TypedRows(const ChannelSetup& channel) {
    std::vector<TimetableRow> rows;
    for (const IntervalSetup& interval : channel.intervals) {
        rows.push_back({FormatTime(interval.start), FormatTime(interval.stop)});
    }
    return rows;
}

}  // namespace

int RunBuild(const std::string& input, const std::string& output) {
    const std::string name = input == kStandardStream ? "standard input" : input;
    std::string text, error;
    if (!ReadWhole(input, kMaxJsonBytes, text, error)) return Fail(kExitBadInput, error);

    json root;
    try {
        root = json::parse(text);
    } catch (const json::exception& e) {
        return Fail(kExitBadInput, JsonSyntaxMessage(name, text, e));
    }
    ExperimentSetup setup;
    try {
        setup = ParseExperimentSetup(root);
    } catch (const SetupError& e) {
        return Fail(kExitBadInput, name + ": " + e.what());
    }

    CliUiServices ui;
    CCliExperimentFile file;
    CExperimentDocument doc(ui, file);
    CSetupFormState form(doc);
    FormView formView(form);
    doc.AddView(&formView);
    doc.OnNewDocument();
    doc.SetDefaultTime(false);  // the timetable's second column holds stop times
    form.experimentTime = setup.experimentTime;

    // With no channels given, one Apply still takes the experiment time over.
    if (setup.channels.empty()) setup.channels.push_back({});
    for (const ChannelSetup& ch : setup.channels) {
        doc.SelectChannel(ch.channel);
        doc.UpdateAllViews(nullptr, Hint::kSelection | Hint::kRefillTimetable);
        form.rows = TypedRows(ch);
        form.drug = ch.drug;
        doc.ApplySetup();
        if (form.result != TimetableResult::Stored) {
            const auto others = std::count_if(doc.Intervals().begin(), doc.Intervals().end(),
                                              [&ch](const auto& u) { return u->m_nChannel != ch.channel; });
            return Fail(kExitBadInput, RefusalMessage(form.result) + " (" +
                                           WhyTimetableRefused(ch, doc.ExperimentTime(), int(others)) + ")");
        }
        doc.CompileEvents();
    }
    doc.SetTimeStamp(setup.timeStamp);  // kept from a dump; 0 for a new experiment

    try {
        CheckRebuilt(setup, json::parse(ExperimentToJson(doc)));
    } catch (const SetupError& e) {
        return Fail(kExitBadInput, name + ": " + e.what());
    }
    for (const std::string& warning : setup.warnings) {
        std::fprintf(stderr, "vantor4-cli: warning: %s\n", warning.c_str());
    }
    if (!doc.OnSaveDocument(output)) return Fail(kExitFailure, ui.LastMessage());
    return kExitOk;
}
