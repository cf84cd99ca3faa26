#pragma once

#include <QPointer>
#include <QSettings>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/closegate.h"
#include "app/recentfilelist.h"
#include "app/remotesettings.h"
#include "emulator/devicechoice.h"
#include "model/experimentfile.h"

class CExperimentWindow;
class CEditHistory;
class CSetupForm;
class CMainWindow;
class CQtUiServices;
class CExperimentDocument;
class CTimelineView;
class CTerminationWatch;
class UiServices;

// The program: its settings and recent files, the main window, and the one
// open experiment with its two windows, the View Window (the time line) and
// the Setup Window. Every New, Open, recent file or dropped file first reads
// the file, then closes the current experiment: asking to save what was
// changed and whether to stop a run in progress, and waiting for a stopped
// run's end. Nothing is closed while a dialog or a caller below it is still open:
// a close asked for then (SIGTERM, SIGINT, the window) ends the dialogs as
// Cancel and follows once they have returned.
class CApplication {
public:
    enum ViewKind { ViewWindow, SetupWindow };

    struct Options {
        std::string device;    // --device: "hid", "emulator" or "emulator:PATH"
        QString settingsFile;  // an INI file instead of the user's settings (tests)
        UiServices* ui = nullptr;  // dialogs answered elsewhere (tests); nullptr: Qt's
        std::function<DeviceChoice()> makeDevice;  // a controller made elsewhere (tests), over device
        QString runRecordFolder;  // where the on-line runs are recorded; empty: the user's data folder
        // The remote interface starts (the program; tests that ask for it),
        // as stored in the settings with the command line's choice over it.
        bool remote = false;
        RemoteChoice remoteChoice;
    };

    explicit CApplication(Options options);
    ~CApplication();
    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;

    // Start-up: the main window (which connects to the controller before it
    // is first shown), then the file named on the command line, if any.
    // False, with a message on standard error, when the program cannot start.
    // From here on SIGTERM and SIGINT close the program as its window would.
    bool InitInstance(const std::optional<QString>& file);
    // Shows the main window maximised, titled "Vantor-4".
    void ShowMainWindow();

    const Options& GetOptions() const { return m_options; }
    QSettings& Settings() { return *m_settings; }
    CMainWindow* MainWindow() const { return m_frame.get(); }
    UiServices& Ui() const { return *m_ui; }
    CRecentFileList& RecentFiles() { return m_recent; }
    CCloseGate& Gate() { return m_gate; }

    // The open experiment, or nullptr when none is.
    CExperimentDocument* GetActiveDoc() const;
    CTimelineView* TimeLineView() const { return m_view; }
    CSetupForm* SetupForm() const;
    // The open experiment's edit history, or nullptr when none is open.
    CEditHistory* History() const { return GetActiveDoc() ? m_history.get() : nullptr; }
    CExperimentWindow* Frame(ViewKind kind) const;
    // The experiment's title: its file name, or "Vantor" and a number for a new one.
    QString DocumentTitle() const { return m_title; }

    // How replacing the current experiment went.
    enum class OpenResult {
        Opened,      // the new experiment is open
        AfterRun,    // it opens once the stopped run has ended
        Unreadable,  // the file could not be read (said); the current experiment stays
        Kept,        // the user kept the current experiment, or a close already waits
    };
    // Reads path (nothing for a new experiment), then closes the current
    // experiment as CloseCurrentDocument does and opens the new one in its place.
    OpenResult ReplaceDocument(const std::optional<QString>& path);
    // ReplaceDocument; the new experiment when it is open now, else nullptr.
    CExperimentDocument* OpenDocumentFile(const std::optional<QString>& path);
    // Closes the current experiment, then calls next. A changed experiment
    // asks to be saved, then a run in progress asks "A run is in progress.
    // Stop it and close?"; only after both is a run still going stopped (as
    // closed), and the experiment closes (and next follows) once the run has
    // ended. False when the user kept the experiment (No, Cancel, a failed
    // save) or another close already waits for the run's end.
    bool CloseCurrentDocument(std::function<void()> next = {});
    // A close stopped a run and waits for its end.
    bool WaitingForRunEnd() const { return bool(m_afterRunEnd); }

    // A close of the program asked for from outside its window (SIGTERM,
    // SIGINT): the window's close, once the dialogs open now have ended as
    // their Cancel would and their callers have returned. Ignored while the
    // program's close is already asking or waiting.
    void RequestProgramClose();
    // The main window was asked to close (its close box, Exit, SIGTERM,
    // SIGINT): whether it may close now. Otherwise the close follows, when
    // the user allows it, once the stack has unwound and a run has ended.
    bool OnCloseRequest();
    // Shows and activates the window of that kind, creating it for doc when
    // it does not exist yet; the new frame, or nullptr. The Setup Window
    // comes to the front; the View Window, which fills the area, stays
    // behind it.
    CExperimentWindow* ShowView(ViewKind kind, CExperimentDocument* doc);
    // Hides the window of that kind; the other one, if shown, gets the keys.
    void HideView(ViewKind kind, CExperimentDocument* doc);
    // Activates the other of the two windows when it is shown (Ctrl+Tab).
    void ActivateOtherView();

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
    // Whether the user lets a run in progress (running, paused or finishing) be stopped.
    bool StopRunAllowed();
    // The experiment's windows, its poll and the experiment itself go.
    void DestroyDocument();
    // The run has ended while a close waited for it (told on the UI thread).
    void OnRunEnded();
    // A new experiment (no path), or the one read from path; nullptr, with
    // the reason said, when the file cannot be read.
    std::unique_ptr<CExperimentDocument> ReadDocument(const std::optional<QString>& path);
    // doc, made by ReadDocument for path, becomes the open experiment.
    void InstallDocument(const std::optional<QString>& path, std::unique_ptr<CExperimentDocument> doc);
    // A new experiment, saved at path at once.
    void CreateDocumentAt(const std::string& path);
    CExperimentWindow* CreateFrame(ViewKind kind);
    void SetTitleFromPath();
    // The experiment's windows come to the top, the Setup Window last.
    void RaiseExperimentWindows();
    // Makes frame, which is shown, the active window, the Setup Window on top.
    void Activate(CExperimentWindow* frame);
    // Activates the window of that kind if it is shown.
    void ActivateShown(ViewKind kind);
    // The user closed (hid) the window of that kind: the other one gets the keys.
    void OnFrameClosed(ViewKind kind);
    // One poll of the controller; counted: one of the view's timed polls
    // before the run commands are offered.
    void PollController(bool counted);

    Options m_options;
    CCloseGate m_gate;
    std::unique_ptr<QSettings> m_settings;
    CRecentFileList m_recent;
    std::unique_ptr<CQtUiServices> m_qtUi;
    UiServices* m_ui = nullptr;
    CExperimentFile m_serializer;
    std::unique_ptr<CMainWindow> m_frame;
    std::unique_ptr<CExperimentDocument> m_doc;
    std::unique_ptr<CEditHistory> m_history;  // m_doc's, made and gone with it
    QPointer<CExperimentWindow> m_viewFrame;
    QPointer<CExperimentWindow> m_setupFrame;
    CTimelineView* m_view = nullptr;
    QPointer<CSetupForm> m_form;
    bool m_polling = false;  // a poll is under way
    int m_nUntitledCount = 0;
    QString m_title;
    std::unique_ptr<CTerminationWatch> m_termination;
    // What follows once the run a close stopped has ended.
    std::function<void()> m_afterRunEnd;
    bool m_bClosingProgram = false;  // the program's close is asking or waiting
    bool m_bMayClose = false;        // the experiment is closed: the main window may go
    bool m_bCloseHeld = false;       // a close waits in the gate for the stack to unwind
};
