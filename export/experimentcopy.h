#pragma once

#include <memory>

#include "model/experimentfile.h"
#include "model/tavirdoc.h"
#include "platform/uiservices.h"

// A document of its own holding a copy of an experiment's content (its
// experiment time, intervals, title, file and rig), so that it can be laid
// out and drawn anew without touching the geometry of the one it was made
// from, which the time line draws by. It talks to no controller and asks the
// user nothing; no channel is selected.
class CExperimentCopy {
public:
    explicit CExperimentCopy(const CTAVIRDoc& source);
    CExperimentCopy(const CExperimentCopy&) = delete;
    CExperimentCopy& operator=(const CExperimentCopy&) = delete;

    CTAVIRDoc& Doc() { return m_doc; }

private:
    // Nobody to ask: every question is answered Cancel, every dialog
    // cancelled.
    class CNoUser : public UiServices {
    public:
        MessageAnswer MessageBox(const std::string&, const std::string&, MessageButtons,
                                 MessageIcon) override {
            return MessageAnswer::Cancel;
        }
        std::optional<std::string> SaveFileDialog(const FileDialogOptions&) override { return {}; }
        std::optional<std::string> OpenFileDialog(const FileDialogOptions&) override { return {}; }
        std::optional<ModeSetupChoice> ModeSetupDialog(int, bool) override { return {}; }
        // Runs the task where it is: there is no window to keep responsive.
        void RunWithProgress(const std::string&, int,
                             const std::function<void(const ProgressReport&)>& task) override {
            task([](int, const std::string&) { return true; });
        }
        void Beep() override {}
        void RepaintMainWindow() override {}
    };

    CNoUser m_ui;
    CExperimentFile m_file;
    CTAVIRDoc m_doc;
};
