#pragma once

#include <QPointer>
#include <QSettings>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/recentfilelist.h"
#include "emulator/devicechoice.h"
#include "model/experimentfile.h"

class CChildFrame;
class CControllerPoll;
class CFmConfig;
class CMainFrame;
class CQtUiServices;
class CTAVIRDoc;
class CTAVIRView;
class UiServices;

// The program: its settings and recent files, the main window, and the one
// open experiment with its two windows, the View Window (the time line) and
// the Setup Window. Every New, Open, recent file or dropped file first closes
// the current experiment, asking to save it when it was changed.
class CTAVIRApp {
public:
    enum ViewKind { ViewWindow, SetupWindow };

    struct Options {
        std::string device;    // --device: "hid", "emulator" or "emulator:PATH"
        QString settingsFile;  // an INI file instead of the user's settings (tests)
        UiServices* ui = nullptr;  // dialogs answered elsewhere (tests); nullptr: Qt's
        std::function<DeviceChoice()> makeDevice;  // a controller made elsewhere (tests), over device
        QString runRecordFolder;  // where the on-line runs are recorded; empty: the user's data folder
    };

    explicit CTAVIRApp(Options options);
    ~CTAVIRApp();
    CTAVIRApp(const CTAVIRApp&) = delete;
    CTAVIRApp& operator=(const CTAVIRApp&) = delete;

    // Start-up: the main window (which connects to the controller before it
    // is first shown), then the file named on the command line, if any.
    // False, with a message on standard error, when the program cannot start.
    bool InitInstance(const std::optional<QString>& file);
    // Shows the main window maximised, titled "Vantor-4".
    void ShowMainWindow();

    const Options& GetOptions() const { return m_options; }
    QSettings& Settings() { return *m_settings; }
    CMainFrame* MainFrame() const { return m_frame.get(); }
    UiServices& Ui() const { return *m_ui; }
    CRecentFileList& RecentFiles() { return m_recent; }

    // The open experiment, or nullptr when none is.
    CTAVIRDoc* GetActiveDoc() const;
    CTAVIRView* TimeLineView() const { return m_view; }
    CFmConfig* SetupForm() const;
    CChildFrame* Frame(ViewKind kind) const;
    // The experiment's title: its file name, or "Vantor" and a number for a new one.
    QString DocumentTitle() const { return m_title; }

    // Closes the current experiment (then opens path, or a new experiment
    // without one); returns the open experiment, or nullptr.
    CTAVIRDoc* OpenDocumentFile(const std::optional<QString>& path);
    // Asks to save a changed experiment and closes it. False when the user
    // cancelled (or a save failed): the experiment stays open.
    bool CloseCurrentDocument();
    // Shows and activates the window of that kind, creating it for doc when
    // it does not exist yet; the new frame, or nullptr.
    CChildFrame* ShowView(ViewKind kind, CTAVIRDoc* doc);
    void HideView(ViewKind kind, CTAVIRDoc* doc);

    // The program's commands.
    void OnFileNew();
    void OnFileOpen();
    void OnFileSave();
    void OnFileSaveAs();
    void OnOpenRecentFile(int index);
    void OnAppAbout();

private:
    // Whether the user lets the changed experiment go: saved (Yes), dropped (No).
    bool SaveModified();
    CChildFrame* CreateFrame(ViewKind kind);
    void SetTitleFromPath();
    // The experiment's windows come to the top, the Setup Window last.
    void RaiseExperimentWindows();

    Options m_options;
    std::unique_ptr<QSettings> m_settings;
    CRecentFileList m_recent;
    std::unique_ptr<CQtUiServices> m_qtUi;
    UiServices* m_ui = nullptr;
    CExperimentFile m_serializer;
    std::unique_ptr<CMainFrame> m_frame;
    std::unique_ptr<CTAVIRDoc> m_doc;
    QPointer<CChildFrame> m_viewFrame;
    QPointer<CChildFrame> m_setupFrame;
    CTAVIRView* m_view = nullptr;
    QPointer<CFmConfig> m_form;
    std::unique_ptr<CControllerPoll> m_poll;
    int m_nUntitledCount = 0;
    QString m_title;
};
