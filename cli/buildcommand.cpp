// build: a new experiment made from JSON exactly as a user makes it in the
// Setup Window, channel by channel, each applied, then saved.

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "cliuiservices.h"
#include "commands.h"
#include "model/experimentfile.h"
#include "model/tavirdoc.h"
#include "model/timetable.h"
#include "model/timetext.h"
#include "platform/view.h"

namespace {

using nlohmann::json;

// The largest time the time control takes: 23:59:59.99.
constexpr long long kMaxTime = 86'399'990;

struct ChannelSetup {
    int channel = 0;  // 0 to 7
    std::string drug;
    std::vector<TimetableRow> rows;
};

struct ExperimentSetup {
    int experimentTime = 0;
    std::vector<ChannelSetup> channels;
};

// A headless stand-in for the setup form: the experiment time of its time
// control, the drug of its edit box and the rows of its timetable, handed to
// the document the way the form hands them over on each update hint.
class FormStandIn : public CView {
public:
    explicit FormStandIn(CTAVIRDoc& doc) : m_doc(doc) {}

    void OnUpdate(CView*, long hint) override {
        if (hint & Hint::kExpTime) {
            m_doc.m_nExpTime = experimentTime;
        }
        if (hint & Hint::kRefillTimetable) rows = FillTimetable(m_doc, false);
        if (hint & Hint::kStoreTimetable) result = StoreTimetable(m_doc, rows, drug, false);
    }

    int experimentTime = 0;
    std::string drug;
    std::vector<TimetableRow> rows;
    TimetableResult result = TimetableResult::Stored;

private:
    CTAVIRDoc& m_doc;
};

int IntIn(const json& value, long long lo, long long hi, const std::string& what) {
    if (!value.is_number_integer()) throw std::invalid_argument(what + " must be an integer");
    const long long v = value.get<long long>();
    if (v < lo || v > hi) {
        throw std::invalid_argument(what + " must be " + std::to_string(lo) + " to " +
                                    std::to_string(hi));
    }
    return int(v);
}

// A time as the user would type it into the form: its text form.
std::string TypedTime(const json& value, const std::string& what) {
    return FormatTime(IntIn(value, 0, kMaxTime, what));
}

ExperimentSetup ParseSetup(const json& root) {
    if (!root.is_object()) throw std::invalid_argument("the experiment must be a JSON object");
    ExperimentSetup setup;
    // The time control holds hours to hundredths: what it shows is what is taken.
    setup.experimentTime =
        ParseTime(TypedTime(root.value("experiment_time_ms", json()), "experiment_time_ms"));
    const json channels = root.value("channels", json::array());
    if (!channels.is_array()) throw std::invalid_argument("channels must be an array");
    for (const json& entry : channels) {
        if (!entry.is_object()) throw std::invalid_argument("each channel must be an object");
        ChannelSetup ch;
        ch.channel = IntIn(entry.value("channel", json()), 1, 8, "channel") - 1;
        const std::string where = "channel " + std::to_string(ch.channel + 1);
        const json drug = entry.value("drug", json(""));
        if (!drug.is_string()) throw std::invalid_argument(where + ": drug must be a string");
        ch.drug = drug.get<std::string>();
        const json intervals = entry.value("intervals", json::array());
        if (!intervals.is_array()) throw std::invalid_argument(where + ": intervals must be an array");
        for (const json& interval : intervals) {
            if (!interval.is_array() || interval.size() != 2) {
                throw std::invalid_argument(where + ": each interval must be [start_ms, stop_ms]");
            }
            ch.rows.push_back({TypedTime(interval[0], where + ": start_ms"),
                               TypedTime(interval[1], where + ": stop_ms")});
        }
        setup.channels.push_back(std::move(ch));
    }
    return setup;
}

}  // namespace

int RunBuild(const std::vector<std::string>& args) {
    if (args.size() != 2) return Fail(kExitBadInput, "usage: vantor4-cli build EXPERIMENT.json OUT");

    ExperimentSetup setup;
    {
        std::ifstream in(args[0], std::ios::binary);
        if (!in) return Fail(kExitBadInput, "cannot read " + args[0]);
        std::ostringstream text;
        text << in.rdbuf();
        const json root = json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
        if (root.is_discarded()) return Fail(kExitBadInput, args[0] + " is not valid JSON");
        try {
            setup = ParseSetup(root);
        } catch (const std::invalid_argument& e) {
            return Fail(kExitBadInput, args[0] + ": " + e.what());
        }
    }

    CliUiServices ui;
    CExperimentFile file;
    CTAVIRDoc doc(ui, file);
    FormStandIn form(doc);
    doc.AddView(&form);
    doc.OnNewDocument();
    form.experimentTime = setup.experimentTime;

    // With no channels given, one Apply still takes the experiment time over.
    if (setup.channels.empty()) setup.channels.push_back({0, "", {}});
    for (const ChannelSetup& ch : setup.channels) {
        doc.m_nPrevChannel = doc.m_nCurChannel;
        doc.m_nCurChannel = ch.channel;
        doc.UpdateAllViews(nullptr, Hint::kSelection | Hint::kRefillTimetable);
        form.rows = ch.rows;
        form.drug = ch.drug;
        doc.ApplySetup();
        if (form.result != TimetableResult::Stored) {
            return Fail(kExitBadInput, ui.LastMessage() + " (channel " +
                                           std::to_string(ch.channel + 1) + ")");
        }
        doc.CompileEvents();
    }

    if (!doc.OnSaveDocument(args[1])) return Fail(kExitFailure, ui.LastMessage());
    return kExitOk;
}
