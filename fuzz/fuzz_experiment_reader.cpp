// libFuzzer target: any bytes given to the experiment file reader. The reader
// must refuse or accept them without fault; an accepted file must write back
// to bytes that read again to the same file, and the experiment it holds must
// lay out, draw, fill the timetables, compile into a whole download image and
// rescale without reading outside its data or overflowing.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "model/downloadimage.h"
#include "model/experimentcodec.h"
#include "model/experimentdocument.h"
#include "model/experimentlayout.h"
#include "model/experimentserializer.h"
#include "model/timetable.h"
#include "platform/recordingdc.h"
#include "platform/truncate.h"
#include "platform/unattendeduiservices.h"

namespace {

class NoFiles : public CExperimentSerializer {
public:
    DocumentIoResult Read(const std::string&, CExperimentDocument&) override { return {}; }
    DocumentIoResult Write(const std::string&, const CExperimentDocument&) override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CUnattendedUiServices ui(MessageAnswer::Ok);
    NoFiles files;
    CExperimentDocument doc(ui, files);
    doc.OnNewDocument();
    doc.DeleteContents();
    if (!DecodeExperiment({data, size}, doc).ok) return 0;

    const std::vector<std::uint8_t> written = EncodeExperiment(doc);
    CExperimentDocument again(ui, files);
    if (!DecodeExperiment(written, again).ok || EncodeExperiment(again) != written) std::abort();

    doc.OnNewDocument();  // as after an open
    DecodeExperiment({data, size}, doc);
    CRecordingDC dc;
    CExperimentLayout layout;
    layout.Layout(doc, {0, 100, 1000, 200});
    layout.Draw(doc, &dc);

    // What the program does next with an opened file: show each channel's
    // timetable, compile and prepare a download, and rescale the times.
    for (int channel = 0; channel < CExperimentDocument::kChannels; ++channel) {
        doc.SelectChannel(channel);
        FillTimetable(doc, false);
        FillTimetable(doc, true);
    }
    if (!ImageUsable(doc.DownloadImage())) doc.CompileEvents();
    if (!ImageUsable(doc.DownloadImage())) std::abort();  // a download would send a broken image
    for (const int newTime : {TruncateToInt(double(doc.ExperimentTime()) * 2), doc.ExperimentTime() / 3, 86'399'990, 1}) {
        ChangeExperimentTime(doc, newTime);
        doc.CompileEvents();
    }
    return 0;
}
