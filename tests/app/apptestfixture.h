#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/application.h"
#include "app/commandids.h"
#include "app/mainwindow.h"
#include "emulator/emulatorbackend.h"
#include "emulator/emulatorlog.h"
#include "emulator/emulatorlogreader.h"
#include "emulator/vantoremulator.h"
#include "fakeserializer.h"
#include "model/experimentcodec.h"
#include "model/experimentdocument.h"
#include "qtwait.h"
#include "run/experimentrun.h"
#include "scripteduiservices.h"
#include "tempdir.h"
#include "timeline/timelineview.h"

// The program started on the offscreen platform against an emulated
// controller that logs what it receives, with its settings and run records
// in a folder of the test's own and its dialogs scripted.
class AppTest : public ::testing::Test {
protected:
    // Starts the program; withController false: no controller answers;
    // scriptedDialogs false: Qt's own dialogs.
    void Start(std::optional<QString> file = std::nullopt, bool withController = true, bool scriptedDialogs = true) {
        if (!logOpen) {
            ASSERT_TRUE(log.Open(temp / "emu.log"));
            logOpen = true;
        }
        CApplication::Options options;
        options.settingsFile = SettingsFile();
        options.runRecordFolder = RunRecordFolder();  // never the user's own
        options.ui = scriptedDialogs ? &ui : nullptr;
        options.remote = withRemote;
        options.remoteChoice = remoteChoice;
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
        app = std::make_unique<CApplication>(std::move(options));
        ASSERT_TRUE(app->InitInstance(file));
        // The connect goes on behind the shown window: tests start where it ends.
        ASSERT_TRUE(WaitUntil([this] { return Frame().Core().Connection().State() != ConnectionState::Connecting; }, 30'000));
    }
    void TearDown() override {
        if (app && app->GetActiveDoc()) app->GetActiveDoc()->SetModifiedFlag(false);
        app.reset();
    }

    QString SettingsFile() const { return QString::fromStdString((temp / "settings.ini").string()); }
    QString RunRecordFolder() const { return QString::fromStdString((temp / "runs").string()); }
    CMainWindow& Frame() { return *app->MainWindow(); }
    CVantorEmulator& Emulator() { return *Frame().Core().Emulator(); }

    // An experiment of ms with intervals (channel, start, stop) handed to doc
    // as a file's contents are: no edit, nothing compiled, nothing modified.
    static void LoadExperiment(CExperimentDocument& doc, int ms,
                               const std::vector<std::tuple<int, int, int>>& intervals) {
        ExperimentContents contents;
        contents.experimentTime = ms;
        for (auto [c, a, b] : intervals) contents.units.push_back(MakeUnit(c, a, b));
        doc.TakeFileContents(std::move(contents));
    }

    // A new experiment of ms with intervals (channel, start, stop), once its
    // poll has made it ready for the run commands.
    CExperimentDocument& ReadyExperiment(int ms, std::vector<std::tuple<int, int, int>> intervals) {
        Frame().Action(Command::kFileNew)->trigger();
        CExperimentDocument& doc = *app->GetActiveDoc();
        CExperimentRun& run = *Frame().Core().Run();
        LoadExperiment(doc, ms, intervals);
        app->TimeLineView()->OnSize(app->TimeLineView()->width(), app->TimeLineView()->height());
        EXPECT_TRUE(WaitUntil([&] { return run.IsReady(); }, 10'000)) << "ready after 90 polls";
        return doc;
    }

    // The runs begun so far: each begins a run record of its own.
    int RunsBegun() {
        std::error_code error;
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(temp / "runs", error)) n += entry.is_regular_file();
        return n;
    }

    // Lets the time line poll the controller n times.
    static void LetPollsPass(int n) {
        WaitUntil([] { return false; }, n * CTimelineView::kPollIntervalMs);
    }

    // The data of the output reports the controller received so far.
    std::vector<std::string> Sent() {
        log.Flush();
        return ReportData(temp / "emu.log");
    }

    TempDir temp;
    CEmulatorLog log;
    bool logOpen = false;
    ScriptedUiServices ui;
    bool withRemote = false;  // the remote interface, on remoteChoice's endpoints
    RemoteChoice remoteChoice;
    std::unique_ptr<CApplication> app;
};
