// dump, resave and check: experiment files opened and saved as the program does.

#include <cstdio>

#include "commands.h"
#include "experimentjson.h"
#include "model/downloadimage.h"
#include "model/timetext.h"
#include "openedexperiment.h"

namespace {

std::string Plural(std::size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// What a download would do with the file's image.
std::string ImageState(const std::vector<std::uint8_t>& image) {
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

}  // namespace

int RunDump(const std::string& file) {
    int code = kExitOk;
    OpenedExperiment experiment;
    if (!experiment.Open(file, code)) return code;
    std::fputs(ExperimentToJson(experiment.doc).c_str(), stdout);
    return kExitOk;
}

int RunResave(const std::string& input, const std::string& output) {
    int code = kExitOk;
    OpenedExperiment experiment;
    if (!experiment.Open(input, code)) return code;
    if (!experiment.doc.OnSaveDocument(output)) return Fail(kExitFailure, experiment.ui.LastMessage());
    return kExitOk;
}

int RunCheck(const std::string& file) {
    int code = kExitOk;
    OpenedExperiment experiment;
    if (!experiment.Open(file, code)) return code;

    const CTAVIRDoc& doc = experiment.doc;
    std::printf("%s: experiment time %s (%d ms), %s, %s, %s\n", file.c_str(),
                FormatTime(doc.m_nExpTime).c_str(), doc.m_nExpTime,
                Plural(doc.m_units.size(), "interval").c_str(),
                Plural(std::size_t(doc.m_events.GetSize()), "event").c_str(),
                ImageState(doc.m_DownloadImage).c_str());
    return kExitOk;
}
