// dump, resave and check: experiment files opened and saved as the program does.

#include <cstdio>

#include "commands.h"
#include "experimentjson.h"
#include "model/downloadimage.h"
#include "model/timetext.h"
#include "openedexperiment.h"

namespace {

bool ArgumentCount(const std::vector<std::string>& args, std::size_t n, const char* usage,
                   int& exitCode) {
    if (args.size() == n) return true;
    exitCode = Fail(kExitBadInput, std::string("usage: vantor4-cli ") + usage);
    return false;
}

std::string Plural(std::size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

int RunDump(const std::vector<std::string>& args) {
    int code = kExitOk;
    if (!ArgumentCount(args, 1, "dump FILE", code)) return code;
    OpenedExperiment experiment;
    if (!experiment.Open(args[0], code)) return code;
    std::fputs(ExperimentToJson(experiment.doc).c_str(), stdout);
    return kExitOk;
}

int RunResave(const std::vector<std::string>& args) {
    int code = kExitOk;
    if (!ArgumentCount(args, 2, "resave IN OUT", code)) return code;
    OpenedExperiment experiment;
    if (!experiment.Open(args[0], code)) return code;
    if (!experiment.doc.OnSaveDocument(args[1])) {
        return Fail(kExitFailure, experiment.ui.LastMessage());
    }
    return kExitOk;
}

int RunCheck(const std::vector<std::string>& args) {
    int code = kExitOk;
    if (!ArgumentCount(args, 1, "check FILE", code)) return code;
    OpenedExperiment experiment;
    if (!experiment.Open(args[0], code)) return code;

    const CTAVIRDoc& doc = experiment.doc;
    const std::vector<std::uint8_t>& image = doc.m_DownloadImage;
    std::string imageState;
    if (image.empty()) {
        imageState = "no download image";
    } else if (ImageCheckOk(image)) {
        imageState = "download image ok (" + Plural(image[kImageCountByte], "event") + ")";
    } else {
        imageState = "download image damaged";
    }
    std::printf("%s: experiment time %s (%d ms), %s, %s, %s\n", args[0].c_str(),
                FormatTime(doc.m_nExpTime).c_str(), doc.m_nExpTime,
                Plural(doc.m_units.size(), "interval").c_str(),
                Plural(std::size_t(doc.m_events.GetSize()), "event").c_str(), imageState.c_str());
    return kExitOk;
}
