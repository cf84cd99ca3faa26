/*
 * Stands in for the user when code opens dialogs. Each request is logged before its answer is
 * looked up, so even an unexpected one shows in the records. An empty queue adds a non-fatal test
 * failure and yields a cancelling answer, which lets the caller run on to its end.
 */
#include "scripteduiservices.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

// A queued nullopt is a scripted cancel; a nullopt from an empty queue comes with a test failure.
std::optional<std::string> NextPath(std::deque<std::optional<std::string>>& answers, const char* what) {
    if (answers.empty()) {
        ADD_FAILURE() << "unexpected " << what << " dialog";
        return std::nullopt;
    }
    auto answer = answers.front();
    answers.pop_front();
    return answer;
}

}  // namespace

MessageAnswer ScriptedUiServices::MessageBox(const std::string& text, const std::string& caption,
                                             MessageButtons buttons, MessageIcon icon) {
    messages.push_back({text, caption, buttons, icon});
    calls.push_back("message");
    if (messageAnswers.empty()) {
        if (buttons != MessageButtons::Ok) {
            ADD_FAILURE() << "unexpected question \"" << text << "\" (" << caption << ")";
            return MessageAnswer::Cancel;
        }
        return MessageAnswer::Ok;
    }
    // Once answers are queued, an Ok box uses one up too, so the queue has to count those boxes.
    const MessageAnswer answer = messageAnswers.front();
    messageAnswers.pop_front();
    return answer;
}

std::optional<std::string> ScriptedUiServices::SaveFileDialog(const FileDialogOptions& options) {
    saveDialogs.push_back(options);
    calls.push_back("save-dialog");
    return NextPath(saveAnswers, "save-file");
}

std::optional<std::string> ScriptedUiServices::OpenFileDialog(const FileDialogOptions& options) {
    openDialogs.push_back(options);
    calls.push_back("open-dialog");
    return NextPath(openAnswers, "open-file");
}

std::optional<ModeSetupChoice> ScriptedUiServices::ModeSetupDialog(int mode, bool defaultTime) {
    modeSetupDialogs.emplace_back(mode, defaultTime);
    calls.push_back("mode-setup");
    if (modeSetupAnswers.empty()) {
        ADD_FAILURE() << "unexpected Mode Setup dialog";
        return std::nullopt;
    }
    auto answer = modeSetupAnswers.front();
    modeSetupAnswers.pop_front();
    return answer;
}

void ScriptedUiServices::RunWithProgress(const std::string&, int,
                                         const std::function<void(const ProgressReport&)>& task) {
    calls.push_back("progress");
    std::mutex mutex;
    // The task gets a thread of its own, but the join below blocks until it returns, so the locals
    // captured by reference outlive it.
    std::thread worker([&] {
        task([&](int done, const std::string& text) {
            // Keeps the three progress fields consistent if the task reports from several threads.
            std::lock_guard lock(mutex);
            progressDone = done;
            progressText = text;
            ++progressReports;
            return true;
        });
    });
    worker.join();
}

void ScriptedUiServices::Beep() { calls.push_back("beep"); }
void ScriptedUiServices::RepaintMainWindow() { calls.push_back("repaint"); }
