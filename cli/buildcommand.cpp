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
#include "model/setupformstate.h"
#include "model/tavirdoc.h"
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

// "line L, column C" of the byte a parser stopped at (counted from 1).
std::string LineAndColumn(const std::string& text, std::size_t byte) {
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The parser's own reason, without its prefix and position.
std::string ParseReason(const json::parse_error& e) {
    const std::string what = e.what();
    const auto at = what.find("syntax error");
    return at == std::string::npos ? what : what.substr(at);
}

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

    ExperimentSetup setup;
    try {
        setup = ParseExperimentSetup(json::parse(text));
    } catch (const json::parse_error& e) {
        return Fail(kExitBadInput,
                    name + " is not valid JSON: " + LineAndColumn(text, e.byte) + ": " + ParseReason(e));
    } catch (const SetupError& e) {
        return Fail(kExitBadInput, name + ": " + e.what());
    }

    CliUiServices ui;
    CCliExperimentFile file;
    CTAVIRDoc doc(ui, file);
    CSetupFormState form(doc);
    FormView formView(form);
    doc.AddView(&formView);
    doc.OnNewDocument();
    doc.m_bDefaultTime = false;  // the timetable's second column holds stop times
    form.experimentTime = setup.experimentTime;

    // With no channels given, one Apply still takes the experiment time over.
    if (setup.channels.empty()) setup.channels.push_back({});
    for (const ChannelSetup& ch : setup.channels) {
        doc.m_nPrevChannel = doc.m_nCurChannel;
        doc.m_nCurChannel = ch.channel;
        doc.UpdateAllViews(nullptr, Hint::kSelection | Hint::kRefillTimetable);
        form.rows = TypedRows(ch);
        form.drug = ch.drug;
        doc.ApplySetup();
        if (form.result != TimetableResult::Stored) {
            const auto others = std::count_if(doc.m_units.begin(), doc.m_units.end(),
                                              [&ch](const auto& u) { return u->m_nChannel != ch.channel; });
            return Fail(kExitBadInput, RefusalMessage(form.result) + " (" +
                                           WhyTimetableRefused(ch, doc.m_nExpTime, int(others)) + ")");
        }
        doc.CompileEvents();
    }
    doc.m_tmStamp = setup.timeStamp;  // kept from a dump; 0 for a new experiment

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
