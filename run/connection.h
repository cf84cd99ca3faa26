#pragma once

#include <functional>
#include <string>

#include "model/tavirdoc.h"

class CControllerLink;
class CRunEngine;
class UiServices;

// Connect Device and Disconnect Device: opening and closing the controller
// for the main window, which shows the result through the indicator (the
// status-bar and tray icon). Whether a controller is connected lives in the
// run engine.
class CConnection {
public:
    // indicator: told whether the controller is now connected.
    CConnection(CControllerLink& link, CRunEngine& engine, UiServices& ui,
                std::function<void(bool connected)> indicator);

    // Probes for the controller and opens it, asking to retry while it
    // cannot be opened; returns whether it is connected.
    bool OnConnectDevice();
    // Closes the controller. A run in progress goes on without it.
    void OnDisconnectDevice();
    // The controller stopped answering: tells the user (after the caller
    // has closed it and stopped what used it).
    void TellDisconnected();

    bool IsConnected() const;
    CommandState OnUpdateConnectDevice() const { return {!IsConnected(), {}}; }
    CommandState OnUpdateDisconnectDevice() const { return {true, {}}; }

private:
    // The retry question, naming the program that holds the controller.
    std::string CannotConnectText() const;

    CControllerLink& m_link;
    CRunEngine& m_engine;
    UiServices& m_ui;
    std::function<void(bool connected)> m_indicator;
};
