// vantor4: the program window.

#include <CLI/CLI.hpp>
#include <QApplication>
#include <iostream>
#include <optional>

#include "app/mainframe.h"
#include "app/tavirapp.h"
#include "app/terminationwatch.h"

int main(int argc, char* argv[]) {
    // Qt takes its own options (-platform, -display ...) off the line first.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantor-4"));
    QApplication::setApplicationVersion(QStringLiteral(VANTOR4_VERSION));

    CLI::App cli{"Vantor-4: lay out, run and download perfusion experiments.", "vantor4"};
    cli.set_version_flag("--version", std::string("vantor4 ") + VANTOR4_VERSION);
    std::string device;
    cli.add_option("--device", device,
                   "The controller: hid (the real one, the default), emulator (emulated in the program) "
                   "or emulator:PATH (a vantor4-emu at the socket PATH); else $VANTOR4_DEVICE");
    std::string file;
    cli.add_option("FILE", file, "An experiment (.kdx) to open");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return cli.exit(e);
    }

    CTAVIRApp::Options options;
    options.device = device;
    CTAVIRApp app(std::move(options));
    if (!app.InitInstance(file.empty() ? std::nullopt : std::optional<QString>(QString::fromStdString(file)))) {
        return 1;
    }
    CTerminationWatch termination;
    QObject::connect(&termination, &CTerminationWatch::Requested, app.MainFrame(), &QWidget::close);
    return QApplication::exec();
}
