#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "app/mainframe.h"
#include "app/tavirapp.h"
#include "emulator/emulatorbackend.h"
#include "emulator/emulatorlog.h"
#include "emulator/emulatorlogreader.h"
#include "emulator/vantoremulator.h"
#include "scripteduiservices.h"
#include "tempdir.h"

// Runs the event loop until done() holds; false when timeoutMs passed first.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5'000) {
    QElapsedTimer clock;
    clock.start();
    QTimer poke;  // wakes the loop, so done() is checked even when no event comes
    poke.start(5);
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The program started on the offscreen platform against an emulated
// controller that logs what it receives, with its settings in a folder of
// the test's own and its dialogs scripted.
class AppTest : public ::testing::Test {
protected:
    // Starts the program; withController false: no controller answers;
    // scriptedDialogs false: Qt's own dialogs.
    void Start(std::optional<QString> file = std::nullopt, bool withController = true, bool scriptedDialogs = true) {
        if (!logOpen) {
            ASSERT_TRUE(log.Open(temp / "emu.log"));
            logOpen = true;
        }
        CTAVIRApp::Options options;
        options.settingsFile = SettingsFile();
        options.ui = scriptedDialogs ? &ui : nullptr;
        if (withController) {
            options.makeDevice = [this] {
                DeviceChoice device;
                device.emulator = std::make_unique<CVantorEmulator>(EmulatorConfig{}, &log);
                device.backend = std::make_unique<CEmulatorBackend>(*device.emulator);
                return device;
            };
        } else {
            options.device = "emulator:" + (temp / "nobody.sock").string();
        }
        app = std::make_unique<CTAVIRApp>(std::move(options));
        ASSERT_TRUE(app->InitInstance(file));
    }
    void TearDown() override {
        if (app && app->GetActiveDoc()) app->GetActiveDoc()->SetModifiedFlag(false);
        app.reset();
    }

    QString SettingsFile() const { return QString::fromStdString((temp / "settings.ini").string()); }
    CMainFrame& Frame() { return *app->MainFrame(); }
    CVantorEmulator& Emulator() { return *Frame().Emulator(); }

    // The data of the output reports the controller received so far.
    std::vector<std::string> Sent() {
        log.Flush();
        std::vector<std::string> data;
        for (const auto& e : OutputReports(ReadEmulatorLog(temp / "emu.log"))) data.push_back(e.data);
        return data;
    }

    TempDir temp;
    CEmulatorLog log;
    bool logOpen = false;
    ScriptedUiServices ui;
    std::unique_ptr<CTAVIRApp> app;
};
