#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/uiservices.h"

// UiServices where nobody is there to answer (a document only drawn, a fuzz
// run): every message box gets the answer given, every dialog is cancelled,
// and a task with progress runs where it is called.
class CUnattendedUiServices : public UiServices {
public:
    explicit CUnattendedUiServices(MessageAnswer answer = MessageAnswer::Cancel) : m_answer(answer) {}

    MessageAnswer MessageBox(const std::string&, const std::string&, MessageButtons, MessageIcon) override {
        return m_answer;
    }
    std::optional<std::string> SaveFileDialog(const FileDialogOptions&) override { return {}; }
    std::optional<std::string> OpenFileDialog(const FileDialogOptions&) override { return {}; }
    std::optional<ModeSetupChoice> ModeSetupDialog(int, bool) override { return {}; }
    void RunWithProgress(const std::string&, int, const std::function<void(const ProgressReport&)>& task) override {
        task([](int, const std::string&) { return true; });
    }
    void Beep() override {}
    void RepaintMainWindow() override {}

private:
    const MessageAnswer m_answer;
};
