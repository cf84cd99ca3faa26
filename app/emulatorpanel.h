#pragma once

#include <QDockWidget>
#include <QTimer>
#include <array>

class CVantorEmulator;
class QDial;
class QLabel;
class QPushButton;

// The front of the emulated controller, docked in the main window: a lamp
// for each of the eight valves, the mode selector, the momentary Run button
// and the USB plug. It talks to the emulator only, never to the program, so
// its lamps show what the controller received; it follows the emulator by
// polling its state.
class CEmulatorPanel : public QDockWidget {
    Q_OBJECT

public:
    static constexpr int kValves = 8;
    static constexpr int kPollIntervalMs = 30;
    static constexpr int kLampSize = 26;

    explicit CEmulatorPanel(CVantorEmulator& emulator, QWidget* parent = nullptr);

private:
    QWidget* CreateValves();
    QWidget* CreateSelector();
    QWidget* CreateButtons();
    // Brings the widgets up to date with the emulator's state.
    void Poll();
    void ShowValves(int valves);
    void ShowSelector(int code);
    void ShowPlugged(bool plugged);

    CVantorEmulator& m_emulator;
    QTimer m_poll;
    std::array<QLabel*, kValves> m_lamps{};
    QDial* m_selector = nullptr;
    QLabel* m_selectorName = nullptr;
    QPushButton* m_run = nullptr;
    QPushButton* m_unplug = nullptr;
    QPushButton* m_plug = nullptr;
    // What the widgets show; -1 until first shown.
    int m_shownValves = -1;
    int m_shownSelector = -1;
    int m_shownPlugged = -1;
};
