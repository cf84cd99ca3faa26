// vantor4-cli: experiment files and the controller from the command line.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

#include "commands.h"
#include "emulator/devicechoice.h"
#include "remote/endpointfolder.h"
#include "run/runrecorder.h"
#include "standardstreams.h"

namespace {

// Printed by --help below the list of options and commands. The exit statuses promised here are
// the ones Fail, CheckedOutput and the commands hand back, so a change to either side has to be
// made on the other too.
const char kFooter[] =
    "FILE, IN, EXPERIMENT.json and RIG may be - for standard input, OUT - for standard\n"
    "output.\n"
    "\n"
    "EXPERIMENT.json: {\"experiment_time_ms\": 60000, \"channels\": [{\"channel\": 1,\n"
    "  \"drug\": \"KCl\", \"intervals\": [[1000, 2000], ...]}, ...]}, or what dump prints.\n"
    "\n"
    "RIG, the tubing: {\"flow_ml_per_min\": 2, \"shared_ul\": 150, \"line_ul\":\n"
    "  [350, 350, 300, 300, 250, 250, 0, 0], \"chamber_ul\": 1000} (µl: the volume every\n"
    "  channel shares, each channel's own line, the chamber, which is optional), or\n"
    "  the delays in seconds: {\"delay_s\": [15, 15, 13.5, 0, 0, 0, 0, 0]} (flow_ml_per_min\n"
    "  and chamber_ul optional). --compensate opens each valve earlier by its channel's\n"
    "  delay, so that the drug reaches the chamber at the interval's time, after a\n"
    "  pre-roll of the largest delay among the channels used.\n"
    "\n"
    "Exit status: 0 done, 2 bad input (a file or JSON that cannot be used, no\n"
    "controller, or no reply from the program's control socket; one line on\n"
    "standard error says why), 1 any other failure (the controller lost on the\n"
    "way, output that cannot be written, a remote command refused), 130 a\n"
    "download stopped with Ctrl+C.";

// The argument a user meant as the command: the first that is no option and
// no option's value.
std::string FirstOperand(int argc, char** argv) {
    // Starts at 1 because argv[0] is the program itself. For "--device emulator dmup x.exp" the
    // loop passes over "emulator" and gives "dmup", the word worth naming in the error.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--device") {
            // Passes over the separate value; "--device=hid" is one argument and is skipped by its
            // dash alone. Another global option that takes a value needs the same treatment, or
            // its value would be reported as an unknown command. With --device last, i simply runs
            // past argc and the loop ends.
            ++i;
        } else if (arg.empty() || arg[0] != '-') {
            // An empty argument is returned as it is, which the caller cannot tell from having
            // found no operand.
            return arg;
        }
    }
    return {};
}

// A usage error on one line.
int UsageError(const CLI::App& app, const CLI::ParseError& e, int argc, char** argv) {
    // The parser's text may span several lines, while the footer promises one line on standard
    // error.
    std::string message = e.what();
    std::replace(message.begin(), message.end(), '\n', ' ');
    // Holds the commands the parser had recognised before it gave up. Empty means that the error
    // lies before or in the command name, so the cases below work out which; otherwise the message
    // can point to that command's own help.
    const auto chosen = app.get_subcommands();
    if (chosen.empty()) {
        const std::string operand = FirstOperand(argc, argv);
        // Tested ahead of the parser's own message, which would only say that a subcommand is
        // required.
        if (argc == 1) return Fail(kExitBadInput, "no command given; try --help");
        if (!operand.empty()) {
            return Fail(kExitBadInput, "unknown command \"" + operand + "\"; try --help");
        }
        // Only options were given, for instance a misspelt one, so there is no word to blame and
        // the parser's reason is passed on.
        return Fail(kExitBadInput, message + "; try --help");
    }
    const std::string name = chosen.front()->get_name();
    return Fail(kExitBadInput, name + ": " + message + "; try vantor4-cli " + name + " --help");
}

// --rig RIG and --compensate on a command; --compensate needs a rig.
void AddTransitOptions(CLI::App* command, TransitOptions& transit, const std::string& compensates) {
    // The option is kept in a variable because needs() below refers to it: --compensate alone is a
    // usage error, while --rig alone is accepted. The parser writes into transit by reference
    // later on, so the caller's object must still exist when app.parse runs.
    auto* rig = command->add_option("--rig", transit.rigFile,
                                    "the rig file: each channel's transit delay, or the tubing it follows from")
                    ->type_name("RIG");
    command->add_flag("--compensate", transit.compensate, compensates)->needs(rig);
}

// Output the user cannot get is a failure, whatever the command did.
int CheckedOutput(int code) {
    // The stream is flushed here, before the process ends, because a full disk or a closed pipe
    // may only show up when buffered text is written out. If the first step fails, the flush is
    // not tried.
    std::string error;
    if (FinishStandardOutput(error) && std::cout.flush()) return code;
    if (error.empty()) error = "cannot write standard output";
    Fail(kExitFailure, error);
    // A command's own failure code is kept: 2 stays 2, while 0 becomes 1. That is why the value
    // Fail returns above is not used.
    return code == kExitOk ? kExitFailure : code;
}

}  // namespace

// Returns the code it was given, so that a caller can print the reason and leave in one statement:
// return Fail(kExitBadInput, why). The message is passed as an argument to %s, so a percent sign
// in a file name is printed as it stands.
int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "vantor4-cli: %s\n", message.c_str());
    return code;
}

// Works in three steps: declare the commands with their options, parse, then run the chosen
// command. Options are bound by reference to the local variables declared beside them, so those
// must stay in scope until the parse is over, and they hold their defaults until then.
int main(int argc, char** argv) {
    CLI::App app{"Experiment files and the Vantor-4 controller from the command line.", "vantor4-cli"};
    app.set_version_flag("--version", std::string(VANTOR4_VERSION));
    app.footer(kFooter);
    // Exactly one command per call. The shared variables and the row of ifs at the end of main
    // rely on it.
    app.require_subcommand(1);
    // --device is the tool's own option, taken after the command as well.
    app.fallthrough();
    std::string device;
    // With TakeLast a repeated --device is no error and the last one counts, so a script or alias
    // can set one and the user can still override it.
    app.add_option("--device", device,
                   "the controller: hid, emulator or emulator:SOCKET (emulator: alone: vantor4-emu's default socket; default $VANTOR4_DEVICE, else hid)")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

    // Shared among the commands: since just one is parsed, no two of them write to the same
    // variable in one call.
    std::string file, output, mode;
    auto* dump = app.add_subcommand("dump", "print the experiment in FILE as JSON");
    dump->add_option("FILE", file, "the experiment file")->required();
    auto* build = app.add_subcommand("build", "make a new experiment as the Setup Window does and save it to OUT");
    build->add_option("EXPERIMENT.json", file, "the experiment as JSON")->required();
    build->add_option("OUT", output, "the experiment file to write")->required();
    auto* resave = app.add_subcommand("resave", "open IN and save it to OUT");
    resave->add_option("IN", file, "the experiment file to read")->required();
    resave->add_option("OUT", output, "the experiment file to write")->required();
    auto* check = app.add_subcommand(
        "check", "open FILE and print a one-line summary; with --rig also each channel's transit delay");
    check->add_option("FILE", file, "the experiment file")->required();
    TransitOptions checkTransit;
    AddTransitOptions(check, checkTransit,
                      "also print the pre-roll and each valve event a compensated run or download sends: "
                      "its valve time, tick and state");
    auto* exportCommand = app.add_subcommand(
        "export", "write FILE, an experiment's plan or what a run record measured, as OUT's extension says: "
                  ".tsv an events table (onset, duration, trial_type, channel) with its sidecar OUT.json; "
                  ".pdf, .png or .svg the experiment's page (an A4 page; the PNG 1754 x 1240 pixels)");
    exportCommand->add_option("FILE", file, "the experiment file or run record")->required();
    exportCommand->add_option("OUT", output, "the file to write")->required();
    // A plain string in place of TransitOptions: export only shows the delays, so it has no
    // --compensate.
    std::string exportRig;
    exportCommand->add_option("--rig", exportRig, "the rig file: the page shows each channel's transit delay");
    auto* devices = app.add_subcommand("devices", "list the HID interfaces the search looks at");
    auto* modeCommand = app.add_subcommand("mode", "select manual, online, offline, hostmanual or ttl");
    modeCommand->add_option("NAME", mode, "manual, online, offline, hostmanual or ttl")->required();
    auto* download = app.add_subcommand(
        "download", "send the file's download image (about 16 s), then select --mode (default manual); "
                    "a second Ctrl+C within 2 s stops it, leaving the controller's program incomplete");
    download->add_option("FILE", file, "the experiment file")->required();
    // The default is not filled in here: without the option, RunDownload receives an empty mode.
    download->add_option("--mode", mode, "the mode to select afterwards (default manual)");
    TransitOptions downloadTransit;
    AddTransitOptions(download, downloadTransit,
                      "send the valve times the rig needs (each channel earlier by its delay, behind a pre-roll) "
                      "in place of the file's image; the file is not changed");
    auto* offlineRun = app.add_subcommand("offline-run", "start the downloaded program");
    auto* run = app.add_subcommand(
        "run", "run the experiment on-line: the program keeps time and sends each valve state when due; "
               "Ctrl+C stops it");
    run->add_option("FILE", file, "the experiment file")->required();
    RunOptions runOptions;
    // Kept so that --no-record can exclude it; giving both is a usage error.
    auto* recordFile = run->add_option("--record", runOptions.recordFile,
                                       "also write the run's record to this file (it goes to " +
                                           DefaultRunRecordFolder().string() + " as well)");
    run->add_flag("--no-record", runOptions.noRecord, "write no record of the run")->excludes(recordFile);
    // The parser takes an empty string as approval and any other text as the error to report. Both
    // --on-stop options use this check, and the dereferences of ParseStopState after the parse
    // depend on it.
    const auto stopStateCheck = [](const std::string& text) {
        return ParseStopState(text) ? std::string() : "expected leave, close-all or channel:N with N from 1 to 8";
    };
    // The parser checks values the user gives, not this default, so it must itself be a text that
    // ParseStopState accepts.
    std::string onStop = "leave";
    run->add_option("--on-stop", onStop,
                    "what the valves do when the run is stopped: leave (as they are), close-all, or channel:N "
                    "(only channel N open)")
->check(stopStateCheck);
    run->add_option("--events", runOptions.remote.events,
                    "publish the run on this event stream endpoint (default: ipc in the private endpoint folder)")
        ->type_name("ENDPOINT");
    // The callback runs only when the flag is present. It does not exclude --events: with both
    // given, the endpoint is stored but enabled is still false.
    run->add_flag("--no-events", [&runOptions](std::int64_t) { runOptions.remote.enabled = false; },
                  "publish nothing");
    run->add_option("--ttl-bridge", runOptions.remote.ttlBridge,
                    "send each valve change as \"TTL Line=N State=1|0\" to this REQ endpoint of an acquisition "
                    "program, e.g. tcp://127.0.0.1:5556")
        ->type_name("ENDPOINT");
    AddTransitOptions(run, runOptions.transit,
                      "open each channel's valve earlier by its transit delay, after a pre-roll of the largest "
                      "delay used, so that the drug reaches the chamber at the interval's time (the rig's delays "
                      "are in the run's record either way)");
    ServeOptions serveOptions;
    auto* serve = app.add_subcommand(
        "serve", "the headless rig server: connect to the controller, then obey the control socket and publish "
                 "the event stream until SIGTERM or Ctrl+C");
    serve->add_option("--events", serveOptions.remote.events,
                      "the event stream's endpoint (default: ipc in the private endpoint folder)")
        ->type_name("ENDPOINT");
    serve->add_option("--control", serveOptions.remote.control,
                      "the control socket's endpoint (default: ipc in the private endpoint folder)")
        ->type_name("ENDPOINT");
    serve->add_option("--ttl-bridge", serveOptions.remote.ttlBridge,
                      "send each valve change as \"TTL Line=N State=1|0\" to this REQ endpoint")
        ->type_name("ENDPOINT");
    AddTransitOptions(serve, serveOptions.transit,
                      "run and download every experiment opened compensated for the rig's transit delays");
    std::string serveOnStop = "leave";
    serve->add_option("--on-stop", serveOnStop, "what the valves do when a run is stopped: leave, close-all or channel:N")
->check(stopStateCheck);
    auto* watch = app.add_subcommand(
        "watch", "print the controller's selector and run requests as they change, until interrupted");

    // Needed for the help texts alone. The endpoint strings stay empty unless given, and RunRemote
    // and RunEvents then fill in the default themselves.
    const auto endpointFolder = DefaultEndpointFolder();
    ClientEndpoint control, events;
    const char serverKeyHelp[] = "the server's CURVE public key (40 Z85 characters), which a tcp:// endpoint needs";
    std::vector<std::string> words, topics;
    int timeoutMs = 5000;
    auto* remote = app.add_subcommand(
        "remote", "send one command to the program's control socket and print its JSON reply on one line; "
                  "exit 1 when it says \"ok\": false, 2 when no reply comes");
    // "remote mark drug on" arrives as three words, which RunRemote joins to "mark drug on". Being
    // required, the list has at least one word, and RunRemote relies on that when it names the
    // command in an error.
    remote->add_option("CMD", words,
                       "the command and its arguments, joined with single spaces: status, open PATH, mode NAME, "
                       "run, pause, stop, download, estimate, mark TEXT (-- before CMD when a word starts with -)")
        ->required();
    remote->add_option("--control", control.endpoint,
                       "the control socket (default " + ControlEndpoint(endpointFolder) + ")")
        ->type_name("ENDPOINT");
    remote->add_option("--server-key", control.serverKey, serverKeyHelp)->type_name("Z85");
    // The value becomes the socket's send and receive timeouts, where ZeroMQ reads 0 as not
    // waiting at all and -1 as waiting for ever; the range keeps both out. The upper end is one
    // hour.
    remote->add_option("--timeout", timeoutMs, "how long to wait for the reply, in ms (default 5000)")
        ->type_name("MS")
        ->check(CLI::Range(1, 3'600'000));
    auto* eventsCommand = app.add_subcommand(
        "events", "print the program's event stream, one JSON object a line with \"topic\" first, until Ctrl+C");
    eventsCommand->add_option("--events", events.endpoint,
                              "the event stream (default " + EventsEndpoint(endpointFolder) + ")")
        ->type_name("ENDPOINT");
    eventsCommand->add_option("--server-key", events.serverKey, serverKeyHelp)->type_name("Z85");
    // A vector option would otherwise take every word that follows it. Now each --topic takes one,
    // so two topics are written "--topic run --topic valve".
    eventsCommand->add_option("--topic", topics,
                              "only this topic (valve, run, mode, connection, mark, download, hb); may be repeated")
        ->type_name("TOPIC")
        ->allow_extra_args(false);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // The parser also throws for --help and --version, with exit code 0; anything else is a
        // real usage error.
        if (e.get_exit_code() != 0) return UsageError(app, e, argc, argv);
        return CheckedOutput(app.exit(e));  // --help, --version
    }

    // Has to follow the parse, which fills device in. An empty string, when the option was not
    // given, is resolved here as well, so that every command below gets the final name.
    device = DeviceName(device);
    int code = kExitOk;
    // A command converts to true when it was the one parsed, so one of these ifs is taken and sets
    // code.
    if (*dump) code = RunDump(file);
    if (*build) code = RunBuild(file, output);
    if (*resave) code = RunResave(file, output);
    if (*check) code = RunCheck(file, checkTransit);
    if (*exportCommand) code = RunExport(file, output, exportRig);
    if (*devices) code = RunDevices(device);
    if (*modeCommand) code = RunMode(device, mode);
    if (*download) code = RunDownload(device, file, mode, downloadTransit);
    if (*offlineRun) code = RunOfflineRun(device);
    if (*run) {
        // Dereferenced without a test because stopStateCheck has already turned away any text that
        // does not parse.
        runOptions.afterStop = *ParseStopState(onStop);
        code = RunRun(device, file, runOptions);
    }
    if (*serve) {
        serveOptions.afterStop = *ParseStopState(serveOnStop);
        code = RunServe(device, serveOptions);
    }
    if (*watch) code = RunWatch(device);
    if (*remote) code = RunRemote(control, words, timeoutMs);
    if (*eventsCommand) code = RunEvents(events, topics);
    // Failed commands pass through here too, so that what they did print is still flushed.
    return CheckedOutput(code);
}
