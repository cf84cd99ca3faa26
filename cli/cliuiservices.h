#pragma once

#include <string>
#include <vector>

#include "platform/uiservices.h"

class CDownloadInterruption;

// The command-line tool's user interface: no windows and no one to ask.
// Messages are kept so the tool can report them on one line; questions are
// answered with Cancel or No, dialogs are cancelled.
class CliUiServices : public UiServices {
public:
    MessageAnswer MessageBox(const std::string& text, const std::string& caption,
                             MessageButtons buttons, MessageIcon icon) override;
    std::optional<std::string> SaveFileDialog(const FileDialogOptions&) override { return {}; }
    std::optional<std::string> OpenFileDialog(const FileDialogOptions&) override { return {}; }
    std::optional<ModeSetupChoice> ModeSetupDialog(int, bool) override { return {}; }
    // Runs the task and returns when it is done (there is no window to keep
    // responsive); progress goes to stderr. With an interruption set, Ctrl+C
    // meanwhile goes to it, and its answer to each progress report is the task's.
    void RunWithProgress(const std::string& caption, int total,
                         const std::function<void(const ProgressReport&)>& task) override;
    void Beep() override {}
    void RepaintMainWindow() override {}

    // The last message shown, on one line; empty when there was none.
    std::string LastMessage() const;
    // What Ctrl+C does during RunWithProgress; nullptr: nothing (the default).
    void SetInterruption(CDownloadInterruption* interruption) { m_interruption = interruption; }

private:
    std::vector<std::string> m_messages;
    CDownloadInterruption* m_interruption = nullptr;
};
