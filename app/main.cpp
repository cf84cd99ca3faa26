// vantor4: the program window.

#include <CLI/CLI.hpp>
#include <QApplication>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/application.h"

namespace {

const char* const kDescription = "Vantor-4: lay out, run and download perfusion experiments.";

// The command line, described once for the pass before Qt starts and the one after.
void DescribeOptions(CLI::App& cli, std::string& device, std::string& file, RemoteChoice& remote) {
    cli.set_version_flag("--version", std::string("vantor4 ") + VANTOR4_VERSION);
    cli.add_option("--device", device,
                   "The controller: hid (the real one, the default), emulator (emulated in the program) "
                   "or emulator:PATH (a vantor4-emu at the socket PATH); else $VANTOR4_DEVICE");
    cli.add_option("FILE", file, "An experiment (.kdx) to open");
    cli.add_option("--events", remote.events,
                   "Publish the event stream on this endpoint (default: ipc in the user's private runtime folder; "
                   "tcp only with CURVE keys and an allow-list)")
        ->type_name("ENDPOINT");
    cli.add_option("--control", remote.control, "Take remote commands on this endpoint (default: as for --events)")
        ->type_name("ENDPOINT");
    cli.add_option("--ttl-bridge", remote.ttlBridge,
                   "Send each valve change as \"TTL Line=N State=1|0\" to this REQ endpoint of an acquisition "
                   "program, e.g. tcp://127.0.0.1:5556")
        ->type_name("ENDPOINT");
    cli.add_flag("--no-remote", remote.noRemote, "Neither publish events nor take remote commands");
}

// --help and --version, answered before Qt starts, so that they need no
// display. Anything else is left for the parse after Qt has taken its own
// options (-platform, -display ...); nothing when neither was asked for.
std::optional<int> AnswerHelpOrVersion(int argc, char* argv[]) {
    CLI::App cli{kDescription, "vantor4"};
    std::string device;
    std::string file;
    RemoteChoice remote;
    DescribeOptions(cli, device, file, remote);
    cli.allow_extras();
    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return cli.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return cli.exit(e);
    } catch (const CLI::ParseError&) {
    }
    return std::nullopt;
}

// What is missing for the window, in the words of the one line said without a display.
std::string MissingDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform) return std::string("the window system \"") + platform + "\" could not be started";
    const char* display = std::getenv("DISPLAY");
    if (display && *display) return std::string("the display ") + display + " cannot be opened";
    return "there is no display (DISPLAY is not set)";
}

// Qt's messages while it starts, held back: when no window system can be
// reached, Qt ends the program with a fatal message, and the user is told
// once, in one line, instead.
std::vector<std::tuple<QtMsgType, std::string, QString>> g_startMessages;

void HoldStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        std::cerr << "vantor4: " << MissingDisplay()
                  << "; vantor4-cli works without one, and xvfb-run vantor4 starts the window without a screen"
                  << std::endl;
        std::_Exit(2);
    }
    g_startMessages.emplace_back(type, context.category ? context.category : "", message);
}

// Qt's held messages, said as Qt would have said them.
void ReleaseStartMessages() {
    qInstallMessageHandler(nullptr);
    for (const auto& [type, category, message] : g_startMessages) {
        const QMessageLogContext context(nullptr, 0, nullptr, category.c_str());
        qt_message_output(type, context, message);
    }
    g_startMessages.clear();
}

}  // namespace

int main(int argc, char* argv[]) {
    if (const std::optional<int> answered = AnswerHelpOrVersion(argc, argv)) return *answered;

    // Qt takes its own options (-platform, -display ...) off the line first.
    qInstallMessageHandler(HoldStartMessage);
    QApplication application(argc, argv);
    ReleaseStartMessages();
    QApplication::setApplicationName(QStringLiteral("Vantor-4"));
    QApplication::setApplicationVersion(QStringLiteral(VANTOR4_VERSION));

    CLI::App cli{kDescription, "vantor4"};
    std::string device;
    std::string file;
    RemoteChoice remote;
    DescribeOptions(cli, device, file, remote);
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return cli.exit(e);
    }

    CApplication::Options options;
    options.device = device;
    options.remote = true;
    options.remoteChoice = remote;
    CApplication app(std::move(options));
    if (!app.InitInstance(file.empty() ? std::nullopt : std::optional<QString>(QString::fromStdString(file)))) {
        return 1;
    }
    return QApplication::exec();
}
