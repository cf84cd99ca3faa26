#pragma once

// The program's command numbers. Each QAction carries its number (its data),
// so a command is found the same way from a menu, a key or a toolbar button.
namespace Command {
constexpr int kFileNew = 57600;
constexpr int kFileOpen = 57601;
constexpr int kFileSave = 57603;
constexpr int kFileSaveAs = 57604;
constexpr int kFilePrint = 57607;
constexpr int kRecentFile1 = 57616;  // up to four entries from here
constexpr int kEditCopy = 57634;
constexpr int kEditCut = 57635;
constexpr int kEditPaste = 57637;
constexpr int kEditUndo = 57643;
constexpr int kEditRedo = 57644;
constexpr int kAppAbout = 57664;
constexpr int kAppExit = 57665;
constexpr int kWindowSetup = 32774;
constexpr int kWindowView = 32775;
constexpr int kModeSetup = 32779;
constexpr int kRun = 32780;
constexpr int kStop = 32781;
constexpr int kPause = 32796;
constexpr int kModeHostManual = 32801;
constexpr int kModeManual = 32802;
constexpr int kDownload = 32804;
constexpr int kModeOffline = 32807;
constexpr int kModeOnline = 32808;
constexpr int kViewModeBar = 32809;
constexpr int kConnectDevice = 32814;
constexpr int kDisconnectDevice = 32815;
constexpr int kOfflineRun = 32819;
constexpr int kToggleSetup = 32826;
constexpr int kModeTtl = 32834;
constexpr int kRunRecords = 32840;
constexpr int kAfterStop = 32841;
constexpr int kNextWindow = 32842;      // Ctrl+Tab: the other of the experiment's windows
constexpr int kPreviousWindow = 32843;  // Ctrl+Shift+Tab: the same, with two windows
constexpr int kRemoteControl = 32844;
constexpr int kCompensate = 32845;  // Compensate Transit Delay, a check mark
constexpr int kRig = 32846;
constexpr int kFileExport = 32847;
constexpr int kViewToolbar = 59392;
constexpr int kViewStatusBar = 59393;
}  // namespace Command
