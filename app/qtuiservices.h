#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/uiservices.h"

class CCloseGate;

// UiServices for the program's window: Qt message boxes, file dialogs, the
// Mode Setup dialog and the progress dialog, all modal over the dialog parent.
// Call on the UI thread.
class CQtUiServices : public UiServices {
public:
    // mainWindow may be null: hiding and showing it then do nothing. It is
    // also the dialogs' parent until another is set.
    explicit CQtUiServices(QWidget* mainWindow = nullptr);

    MessageAnswer MessageBox(const std::string& text, const std::string& caption,
                             MessageButtons buttons, MessageIcon icon) override;
    std::optional<std::string> SaveFileDialog(const FileDialogOptions& options) override;
    std::optional<std::string> OpenFileDialog(const FileDialogOptions& options) override;
    std::optional<ModeSetupChoice> ModeSetupDialog(int mode, bool defaultTime) override;
    void RunWithProgress(const std::string& caption, int total,
                         const std::function<void(const ProgressReport&)>& task) override;
    void Beep() override;
    void RepaintMainWindow() override;

    // The main window, which also becomes the dialogs' parent.
    void SetMainWindow(QWidget* mainWindow) { m_mainWindow = m_dialogParent = mainWindow; }
    void SetDialogParent(QWidget* parent) { m_dialogParent = parent; }
    QWidget* DialogParent() const { return m_dialogParent; }
    // Each dialog counts as nested in gate while it is open and until its
    // answer is returned; none, when no gate is set.
    void SetCloseGate(CCloseGate* gate) { m_gate = gate; }

    // A filter of description and pattern pairs, "Vantor Experiment(*.kdx)|*.kdx||",
    // in Qt's form, "Vantor Experiment(*.kdx)"; several are joined by ";;".
    static QString ToQtFilter(const std::string& filter);

private:
    std::optional<std::string> FileDialog(const FileDialogOptions& options, bool save);

    QPointer<QWidget> m_mainWindow;
    QPointer<QWidget> m_dialogParent;
    CCloseGate* m_gate = nullptr;
};
