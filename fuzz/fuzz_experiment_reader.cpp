// libFuzzer target: any bytes given to the experiment file reader. The reader
// must refuse or accept them without fault; an accepted file must write back
// to bytes that read again to the same file, and the experiment it holds must
// lay out, draw and compile without reading outside its data.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "model/experimentcodec.h"
#include "model/experimentserializer.h"
#include "model/tavirdoc.h"
#include "platform/recordingdc.h"

namespace {

class NoUi : public UiServices {
public:
    MessageAnswer MessageBox(const std::string&, const std::string&, MessageButtons,
                             MessageIcon) override {
        return MessageAnswer::Ok;
    }
    std::optional<std::string> SaveFileDialog(const FileDialogOptions&) override { return {}; }
    std::optional<std::string> OpenFileDialog(const FileDialogOptions&) override { return {}; }
    std::optional<ModeSetupChoice> ModeSetupDialog(int, bool) override { return {}; }
    void RunWithProgress(const std::string&, int,
                         const std::function<void(const ProgressReport&)>& task) override {
        task([](int, const std::string&) { return true; });
    }
    void Beep() override {}
    void HideMainWindow() override {}
    void ShowMainWindowMaximized() override {}
};

class NoFiles : public CExperimentSerializer {
public:
    DocumentIoResult Read(const std::string&, CTAVIRDoc&) override { return {}; }
    DocumentIoResult Write(const std::string&, const CTAVIRDoc&) override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    NoUi ui;
    NoFiles files;
    CTAVIRDoc doc(ui, files);
    doc.OnNewDocument();
    doc.DeleteContents();
    if (!DecodeExperiment({data, size}, doc).ok) return 0;

    const std::vector<std::uint8_t> written = EncodeExperiment(doc);
    CTAVIRDoc again(ui, files);
    if (!DecodeExperiment(written, again).ok || EncodeExperiment(again) != written) std::abort();

    doc.OnNewDocument();  // channels for the drawing, as after an open
    DecodeExperiment({data, size}, doc);
    CRecordingDC dc;
    doc.Layout({0, 100, 1000, 200});
    doc.m_dScaleX = 10;
    doc.m_dScaleY = 10;
    doc.Draw(&dc);
    doc.CompileEvents();
    return 0;
}
