// dump, resave and check: experiment files opened and saved as the program does.

#include <array>
#include <cstdio>
#include <optional>

#include "commands.h"
#include "experimentjson.h"
#include "model/downloadimage.h"
#include "model/interval.h"
#include "model/timetext.h"
#include "model/valveprogram.h"
#include "openedexperiment.h"

namespace {

// Gives "1 event" but "0 events" and "2 events"; suits only words whose plural adds a plain s.
std::string Plural(std::size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// What a download would do with the file's image.
std::string ImageState(const std::vector<std::uint8_t>& image) {
    // The order of the tests matters: an empty image and an unusable one are ruled out before the
    // check byte is judged, and the count is read only from an image long enough to hold it.
    const char* const afresh = "a download compiles the experiment afresh";
    if (image.empty()) return std::string("no download image (") + afresh + ")";
    if (!ImageUsable(image)) {
        const std::string why =
            image.size() < std::size_t(kImageSize)
                ? std::to_string(image.size()) + " bytes, shorter than " + std::to_string(kImageSize)
                : "it counts " + std::to_string(image[kImageCountByte]) + " events, more than " +
                      std::to_string(kImageSlots);
        return "download image not usable: " + why + " (" + afresh + ")";
    }
    if (!ImageCheckOk(image)) return "download image damaged";
    return "download image ok (" + Plural(image[kImageCountByte], "event") + ")";
}

// Seconds with two decimals, rounded to the nearest hundredth.
std::string Seconds(int ms) { return FormatDelaySeconds((ms + 5) / 10 * 10); }

// Each channel's delay, and the chamber's exchange time when the rig has one.
void PrintDelays(const TransitRig& rig, const std::array<bool, kTransitChannels>& used) {
    // Channels without intervals are listed too, with a note, so the whole rig can be read off.
    for (int c = 0; c < kTransitChannels; ++c) {
        const std::size_t channel = std::size_t(c);
        std::printf("channel %d: transit delay %s s%s\n", c + 1, FormatDelaySeconds(rig.delayMs[channel]).c_str(),
                    used[channel] ? "" : " (no intervals)");
    }
    // The chamber volume is read without a test of its own, relying on ExchangeTauMs to give a
    // value only when the rig has one.
    if (const std::optional<int> tau = ExchangeTauMs(rig)) {
        std::printf("chamber: exchange time τ %s s (%g µl at %g ml/min)\n", Seconds(*tau).c_str(),
                    *rig.chamberUl, rig.flowMlPerMin);
    }
}

// What a compensated run or download sends: the pre-roll, then each valve
// event's time, the run's tick it goes out at and the valve state from then on.
void PrintValveProgram(const ValveProgram& program) {
    // The length is held in ticks, and TICK_MS turns it into the milliseconds FormatTime takes.
    std::printf("compensated: pre-roll %s s, the run takes %s; %s\n", FormatDelaySeconds(program.preRollMs).c_str(),
                FormatTime(program.tickLimit * TICK_MS).c_str(),
                Plural(program.events.size(), "valve event").c_str());
    // Events, ticks and states are parallel lists: entry i of each describes the same valve event,
    // so both tables must be at least as long as the events.
    for (std::size_t i = 0; i < program.events.size(); ++i) {
        std::printf("  %s  tick %d  0x%02X\n", FormatTime(program.events[i].m_nTime).c_str(), program.table.ticks[i],
                    unsigned(program.table.states[i]));
    }
}

}  // namespace

int RunDump(const std::string& file) {
    int code = kExitOk;
    OpenedExperiment experiment;
    if (!experiment.Open(file, code)) return code;
    // Printed with fputs because a percent sign in a drug name would be read as a format by
    // printf.
    std::fputs(ExperimentToJson(experiment.doc).c_str(), stdout);
    return kExitOk;
}

int RunResave(const std::string& input, const std::string& output) {
    int code = kExitOk;
    OpenedExperiment experiment;
    if (!experiment.Open(input, code)) return code;
    // The save reports only success or failure; its reason is fetched from the message the
    // document left with the ui object.
    if (!experiment.doc.OnSaveDocument(output)) return Fail(kExitFailure, experiment.ui.LastMessage());
    return kExitOk;
}

int RunCheck(const std::string& file, const TransitOptions& transitOptions) {
    // The rig settings are read before the experiment is opened, so an error in them is reported
    // first and nothing is printed to stdout.
    const Checked<TransitSettings> transit = ReadTransit(transitOptions, file);
    if (!transit.value) return Fail(kExitBadInput, transit.error);
    int code = kExitOk;
    OpenedExperiment experiment;
    if (!experiment.Open(file, code)) return code;

    CExperimentDocument& doc = experiment.doc;
    // The image's state is only reported in this line; a damaged image still ends in kExitOk.
    std::printf("%s: experiment time %s (%d ms), %s, %s, %s\n", file.c_str(),
                FormatTime(doc.ExperimentTime()).c_str(), doc.ExperimentTime(),
                Plural(doc.Intervals().size(), "interval").c_str(),
                Plural(std::size_t(doc.Events().GetSize()), "event").c_str(),
                ImageState(doc.DownloadImage()).c_str());
    // Without a rig file the summary is the whole output.
    if (transitOptions.rigFile.empty()) return kExitOk;

    // The settings must reach the document before the printing below, which reads the rig, the
    // compensate flag and the valve program back from it.
    doc.SetTransit(*transit.value);
    PrintDelays(doc.Transit().rig, doc.UsedChannels());
    if (doc.Transit().compensate) PrintValveProgram(doc.CompensatedProgram());
    return kExitOk;
}
