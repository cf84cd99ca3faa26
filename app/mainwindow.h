#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QToolBar>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/application.h"
#include "app/transitchoice.h"
#include "core/controllercore.h"
#include "emulator/devicechoice.h"
#include "remote/remoterig.h"

class CConnectionIndicator;
class CNoticeBar;
class CWindowRemote;
class CExperimentDocument;
class CExperimentRun;
enum class RunAnswer;
class UiServices;

// The program's main window: the menus, keys, toolbars and status bar, and
// the area that holds the experiment's two windows. It owns the controller's
// core (link, engine and its clock, connection, records, remote interface)
// for as long as it lives, and shows the core's news.
class CMainWindow : public QMainWindow {
    Q_OBJECT

public:
    // device: the controller to talk to (its backend and, for the
    // in-process emulator, the emulator itself).
    CMainWindow(CApplication& app, DeviceChoice device, UiServices& ui);
    ~CMainWindow() override;

    QMdiArea& MdiArea() { return *m_mdiArea; }
    // The controller's core: its link, engine, connection, records and remote interface.
    CControllerCore& Core() { return m_core; }
    CConnectionIndicator& Indicator() { return *m_indicator; }
    // The computer's rig and compensation choice, which each experiment opened takes.
    const CTransitChoice& Transit() const { return m_transit; }

    // The action of a command number (see commandids.h), or nullptr.
    QAction* Action(int command) const;
    // The menu bar shown while no experiment is open (false) or with one (true).
    void UseExperimentMenus(bool experimentOpen);
    bool ExperimentMenusShown() const { return m_bExperimentMenus; }
    // The recent-file entries of the Experiment menus, after the list changed.
    void UpdateRecentFileMenu();
    // Brings every command's enabled state and check mark up to date.
    void UpdateCommandUI();
    // The times of a band on the time line, in ms, into the status bar.
    void ShowTimes(int start, int stop, int duration);
    // The valve times of the channel under the pointer; an empty text hides the pane.
    void ShowValveTimes(const std::string& text);
    // The main window's title: the program's, and the experiment's while one
    // is open, marked while the experiment has unsaved changes.
    void UpdateTitle();

    // A problem found while the program works on (the run record, the remote
    // interface, the settings): said in the status bar and in the notice bar,
    // never in a box that waits for an answer, so that Stop always works.
    void TellProblem(const std::string& text);
    CNoticeBar& Notice() { return *m_notice; }

    // Opens the first local file of a drop; whether there was one.
    bool OpenDroppedFiles(const QList<QUrl>& urls);

    // The window commands. The two window toggles hide a window that is
    // shown and show (and bring to the front) one that is not.
    void OnWindowSetup();
    void OnWindowView();
    void OnConnectDevice();
    void OnDisconnectDevice();
    void OnRunRecords();
    void OnAfterStop();
    // Run: starts or resumes the run, or says in the status bar why it does not.
    RunAnswer OnRun();
    // The open experiment's run while its windows are up, or nullptr.
    CExperimentRun* ActiveRun() const;
    // The Edit menu's commands on the selected channel: its intervals to the
    // clipboard as rows (Copy; Cut also empties the channel), or replaced by
    // the clipboard's rows (Paste).
    void OnEditCopy();
    void OnEditCut();
    void OnEditPaste();

    // Operation > Remote Control...: the endpoints, kept in the settings.
    void OnRemoteControl();
    CWindowRemote* Remote() const { return m_remote.get(); }

    // What the status bar says when Run does nothing, by the answer; empty
    // where it says nothing.
    static QString RunRefusalText(RunAnswer answer);
    // What the status bar says when a run is over: "Run finished at
    // 00:01:00" for one that reached its end, "Run stopped at ..." otherwise.
    static QString RunEndText(bool stopped, int msRun);

Q_SIGNALS:
    // The run engine's state changed (told on the user-interface thread,
    // after the commands have been brought up to date).
    void RunStateChanged(RunState state);
    // The controller's input changed, or the connection did: what the
    // controller's poll follows.
    void ControllerChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QAction* AddAction(int command, const QString& text, const QString& prompt, const QString& icon = {},
                       const QKeySequence& key = {}, bool checkable = false);
    void CreateActions();
    void CreateMenus();
    void CreateToolBars();
    void CreateStatusBar();
    // Undo, Redo, Cut, Copy and Paste offered as the experiment and its history allow, Undo and Redo named.
    void UpdateEditCommands();
    // An edit key: in a text field the field's own edit, elsewhere the command's.
    void OnEditKey(int command);
    // The selected channel's rows onto the clipboard, said in the status bar; false when it has none.
    bool CopyChannel();
    // Hides the experiment's window of that kind if it is shown, else shows it.
    void ToggleWindow(CApplication::ViewKind kind);
    // The run state's news on the window's thread; stopped and msRun: how the
    // run stood when the state changed.
    void OnRunStateChanged(RunState state, bool stopped, int msRun);
    // The connection's state in the indicator and the status bar.
    void ShowConnection(ConnectionState state);
    // The connected controller stopped answering, or answers again.
    void ShowAnswering(bool answering);
    // F8 while Run is greyed: without a controller, says why Run does nothing.
    void OnRunKeyWhileGreyed();
    // Runs handler on the open experiment, if there is one, then refreshes the commands.
    void ForRun(const std::function<void(CExperimentRun&)>& handler);
    // The stored After Stop choice to the engine; one that cannot be read is said.
    void ReadStopState();
    // Says, the first time only, that the settings could not be written.
    void TellSettingsNotWritten(const QString& why);
    // Operation > Rig...: the rig's delays through their dialog.
    void OnRig();
    // Compensate Transit Delay: on or off, kept in the settings.
    void OnCompensate();
    // A new rig or compensation choice: stored, handed to the experiment, shown.
    void SetTransit(const TransitSettings& choice);

    CApplication& m_app;
    UiServices& m_ui;
    CConnectionIndicator* m_indicator = nullptr;
    CControllerCore m_core;
    bool m_bSettingsFailureTold = false;
    QMdiArea* m_mdiArea = nullptr;
    CNoticeBar* m_notice = nullptr;
    std::map<int, QAction*> m_actions;
    QAction* m_openNoExperiment = nullptr;   // menu 128's wording of Open
    QAction* m_aboutNoExperiment = nullptr;  // menu 128's wording of About
    QMenu* m_experimentMenu128 = nullptr;
    QMenu* m_helpMenu128 = nullptr;
    QMenu* m_experimentMenu = nullptr;
    QMenu* m_editMenu = nullptr;
    QMenu* m_operationMenu = nullptr;
    QMenu* m_windowsMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QAction* m_recentPlaceholder128 = nullptr;
    QAction* m_recentPlaceholder = nullptr;
    std::vector<QAction*> m_recentActions;
    bool m_bExperimentMenus = false;
    QToolBar* m_mainBar = nullptr;
    QToolBar* m_modeBar = nullptr;
    QLabel* m_startTime = nullptr;
    QLabel* m_duration = nullptr;
    QLabel* m_stopTime = nullptr;
    QLabel* m_valveTimes = nullptr;  // shown only while there are valve times to show
    bool m_bRunShown = false;  // a run was under way when the state last changed
    // The remote interface over the engine: goes before it. Options chosen
    // during a run take effect once it is over.
    std::unique_ptr<CWindowRemote> m_remote;
    std::optional<RemoteOptions> m_pendingRemote;
    // The rig and its compensation, and the status bar's word of it.
    CTransitChoice m_transit;
    QLabel* m_transitPane = nullptr;
};
