// export: an experiment's plan or a run record's measured valve times in
// another format, chosen by the output's extension.

#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>

#include "cliuiservices.h"
#include "commands.h"
#include "export/experimentpage.h"
#include "export/offscreenapplication.h"
#include "model/eventstable.h"
#include "model/experimentcodec.h"
#include "model/experimentdocument.h"
#include "model/experimentfile.h"
#include "platform/fileio.h"
#include "rigfile.h"
#include "run/recordeventstable.h"
#include "run/runrecordparser.h"
#include "standardstreams.h"

namespace {

// What is exported: an experiment or a run record, as read from FILE.
struct ExportSource {
    std::string name;  // FILE as the messages give it
    std::optional<RunRecord> record;
    RecordExperiment recordExperiment;  // the drugs of the record's experiment
    CliUiServices ui;
    CExperimentFile file;
    CExperimentDocument experiment{ui, file};  // the experiment, when FILE is no record
};

int WriteTable(const std::string& output, const EventsTable& table) {
    const std::string error = WriteEventsTable(output, table);
    return error.empty() ? kExitOk : Fail(kExitFailure, "cannot write " + error);
}

int ExportEventsTable(const ExportSource& source, const std::string& output) {
    if (source.record)
        return WriteTable(output, RecordEventsTable(*source.record, source.recordExperiment));
    return WriteTable(output, PlanEventsTable(source.experiment));
}

// The experiment's page, titled with its file's name as the window titles it.
template <PictureFormat format>
int ExportPicture(const ExportSource& source, const std::string& output) {
    if (source.record) {
        return Fail(kExitBadInput,
                    source.name + ": a run record is exported as an events table (.tsv) only");
    }
    std::error_code ignored;
    const std::filesystem::path file = source.name == "standard input"
                                           ? std::filesystem::path()
                                           : std::filesystem::absolute(source.name, ignored);
    const ExperimentPageInfo info{file.empty() ? source.name : file.filename().string(),
                                  file.string(), PageDate(std::time(nullptr))};
    // Qt draws text only inside an application: one on no screen, for this
    // page, whose own notes (a runtime folder not set) are no news here.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg || type == QtFatalMsg)
                std::fprintf(stderr, "vantor4-cli: %s\n", qPrintable(text));
        });
    const COffscreenApplication application;
    const std::string error = WriteExperimentPicture(source.experiment, info, output, format);
    qInstallMessageHandler(previous);
    return error.empty() ? kExitOk : Fail(kExitFailure, error);
}

// The formats export writes, by the output's extension (any case).
struct ExportFormat {
    const char* extension;
    int (*write)(const ExportSource& source, const std::string& output);
};
const ExportFormat kFormats[] = {
    {".tsv", ExportEventsTable},
    {".pdf", ExportPicture<PictureFormat::Pdf>},
    {".png", ExportPicture<PictureFormat::Png>},
    {".svg", ExportPicture<PictureFormat::Svg>},
};

const ExportFormat* FormatOf(const std::string& output) {
    const std::string extension = ExtensionOf(output);
    for (const ExportFormat& format : kFormats) {
        if (extension == format.extension) return &format;
    }
    return nullptr;
}

std::string KnownFormats() {
    std::string known;
    for (const ExportFormat& format : kFormats)
        known += (known.empty() ? "" : ", ") + std::string(format.extension);
    return known;
}

// Reads FILE: a run record when its first line is a record's, else an
// experiment file. false, with the exit code set, when it is neither.
bool ReadSource(const std::string& path, ExportSource& source, int& code) {
    source.name = path == kStandardStream ? "standard input" : path;
    std::string bytes, error;
    const std::size_t limit =
        std::size_t(std::max<long long>(CExperimentFile::kMaxFileSize, kMaxRunRecordBytes));
    if (!ReadWhole(path, limit, bytes, error)) {
        code = Fail(kExitBadInput, error);
        return false;
    }
    if (StartsLikeRunRecord(bytes)) {
        RunRecordReading reading = ParseRunRecord(bytes);
        if (!reading.record) {
            code = Fail(kExitBadInput, source.name + ": " + reading.error);
            return false;
        }
        source.record = std::move(reading.record);
        source.recordExperiment = ReadRecordExperiment(*source.record);
        return true;
    }
    const DocumentIoResult decoded =
        DecodeExperiment(std::span<const std::uint8_t>(
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                         source.experiment);
    if (!decoded.ok) {
        code =
            Fail(kExitBadInput,
                 source.name + ": neither a run record nor an experiment file: " + decoded.error);
        return false;
    }
    return true;
}

}  // namespace

int RunExport(const std::string& file, const std::string& output, const std::string& rigFile) {
    const ExportFormat* format = FormatOf(output);
    if (!format) {
        return Fail(kExitBadInput,
                    output + ": unknown format; the formats known are " + KnownFormats());
    }
    const Checked<TransitSettings> transit = ReadTransit({rigFile, false}, file);
    if (!transit.value) return Fail(kExitBadInput, transit.error);
    ExportSource source;
    int code = kExitOk;
    if (!ReadSource(file, source, code)) return code;
    // The page shows the rig's delays; the events table is the plan as it stands.
    source.experiment.SetTransit(*transit.value);
    return format->write(source, output);
}
