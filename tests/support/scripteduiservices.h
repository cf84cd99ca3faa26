#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/uiservices.h"

// UiServices for tests: answers come from queues the test fills beforehand,
// and every request is kept. A dialog asked without a scripted answer fails
// the test (a message box with only an OK button needs no answer).
class ScriptedUiServices : public UiServices {
public:
    struct Message {
        std::string text;
        std::string caption;
        MessageButtons buttons;
        MessageIcon icon;
    };

    MessageAnswer MessageBox(const std::string& text, const std::string& caption,
                             MessageButtons buttons, MessageIcon icon) override;
    std::optional<std::string> SaveFileDialog(const FileDialogOptions& options) override;
    std::optional<std::string> OpenFileDialog(const FileDialogOptions& options) override;
    std::optional<ModeSetupChoice> ModeSetupDialog(int mode, bool defaultTime) override;
    void RunWithProgress(const std::string& caption, int total,
                         const std::function<void(const ProgressReport&)>& task) override;
    void Beep() override;
    void RepaintMainWindow() override;

    // Scripted answers, taken from the front.
    std::deque<MessageAnswer> messageAnswers;
    std::deque<std::optional<std::string>> saveAnswers;  // nullopt: cancelled
    std::deque<std::optional<std::string>> openAnswers;
    std::deque<std::optional<ModeSetupChoice>> modeSetupAnswers;  // nullopt: cancelled

    // What was asked, in order.
    std::vector<Message> messages;
    std::vector<FileDialogOptions> saveDialogs;
    std::vector<FileDialogOptions> openDialogs;
    std::vector<std::pair<int, bool>> modeSetupDialogs;  // mode and check box it opened with
    // The last progress a task reported, and how often.
    int progressDone = 0;
    std::string progressText;
    int progressReports = 0;
    // Every request as one word ("message", "save-dialog", "open-dialog",
    // "mode-setup", "progress", "beep", "repaint"), in order.
    std::vector<std::string> calls;
};
