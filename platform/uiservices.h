#pragma once

#include <functional>
#include <optional>
#include <string>

// What the core asks of the user interface: message boxes, file dialogs, the
// beep and the main window. The GUI implements it; tests script it.

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageAnswer { Ok, Cancel, Yes, No, Retry };

struct FileDialogOptions {
    std::string defaultExtension;  // ".kdx"
    std::string initialName;       // file name proposed in the dialog
    std::string filter;            // "Description(*.ext)|*.ext||"
    bool hideReadOnly = false;
    bool overwritePrompt = false;  // a save dialog asks before replacing a file
    bool createPrompt = false;     // an open dialog takes a new name after asking to create it
    std::string title;             // the dialog's caption; empty: the usual one
};

// The Mode Setup dialog's answer: the chosen mode (-1 when no button is
// chosen) and the "default" check box.
struct ModeSetupChoice {
    int mode = -1;
    bool defaultTime = true;
};

// Progress told by a task: how much is done of the total, and a line saying
// what. Answering false asks the task to stop after the step just reported
// (the user insisted on interrupting it).
using ProgressReport = std::function<bool(int done, const std::string& text)>;

class UiServices {
public:
    virtual ~UiServices() = default;

    // A modal message box; returns the button the user pressed.
    virtual MessageAnswer MessageBox(const std::string& text, const std::string& caption,
                                     MessageButtons buttons, MessageIcon icon) = 0;
    // A save-file dialog; the chosen path, or nothing when cancelled.
    virtual std::optional<std::string> SaveFileDialog(const FileDialogOptions& options) = 0;
    // An open-file dialog; the chosen path, or nothing when cancelled.
    virtual std::optional<std::string> OpenFileDialog(const FileDialogOptions& options) = 0;
    // The Mode Setup dialog opened on the given mode and check box; nothing when cancelled.
    virtual std::optional<ModeSetupChoice> ModeSetupDialog(int mode, bool defaultTime) = 0;
    // Runs task on a background thread behind a modal progress dialog (the
    // window stays responsive) and returns once the task has finished. The
    // task may report progress from its thread.
    virtual void RunWithProgress(const std::string& caption, int total,
                                 const std::function<void(const ProgressReport&)>& task) = 0;
    virtual void Beep() = 0;
    // Repaints every window of the program, leaving the main window's size
    // and the keyboard focus as they are.
    virtual void RepaintMainWindow() = 0;
};
