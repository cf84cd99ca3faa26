// vantor4-cli: experiment files and the controller from the command line.

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "commands.h"

namespace {

const char kUsage[] =
    "Usage: vantor4-cli COMMAND ARGUMENTS\n"
    "\n"
    "Commands:\n"
    "  dump FILE                   print the experiment in FILE as JSON\n"
    "  build EXPERIMENT.json OUT   make a new experiment as the Setup Window does\n"
    "                              and save it to OUT\n"
    "  resave IN OUT               open IN and save it to OUT\n"
    "  check FILE                  open FILE and print a one-line summary\n"
    "\n"
    "Controller commands (--device DEV: hid, emulator or emulator:SOCKET; the\n"
    "default is $VANTOR4_DEVICE, else hid):\n"
    "  devices                     the HID interfaces the search looks at\n"
    "  mode NAME                   select manual, online, offline, hostmanual or ttl\n"
    "  download FILE [--mode NAME] send the file's download image (about 16 s),\n"
    "                              then select NAME (default manual)\n"
    "  offline-run                 start the downloaded program\n"
    "  run FILE                    run the experiment on-line: the program keeps\n"
    "                              time and sends each valve state when due;\n"
    "                              Ctrl+C stops it\n"
    "  watch                       print the controller's selector and run\n"
    "                              requests as they change, until interrupted\n"
    "\n"
    "EXPERIMENT.json: {\"experiment_time_ms\": 60000, \"channels\": [{\"channel\": 1,\n"
    "  \"drug\": \"KCl\", \"intervals\": [[1000, 2000], ...]}, ...]}\n"
    "\n"
    "Exit status: 0 done, 2 bad input (a file or JSON that cannot be used, or no\n"
    "controller; one line on standard error says why), 1 any other failure (the\n"
    "controller lost on the way).\n";

}  // namespace

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "vantor4-cli: %s\n", message.c_str());
    return code;
}

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Fail(kExitBadInput, "no command given; try --help");
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }

    static const std::map<std::string, int (*)(const std::vector<std::string>&)> commands = {
        {"dump", RunDump},         {"build", RunBuild},     {"resave", RunResave},
        {"check", RunCheck},       {"devices", RunDevices}, {"mode", RunMode},
        {"download", RunDownload}, {"offline-run", RunOfflineRun}, {"watch", RunWatch},
        {"run", RunRun}};
    const auto command = commands.find(args[0]);
    if (command == commands.end()) {
        return Fail(kExitBadInput, "unknown command \"" + args[0] + "\"; try --help");
    }
    args.erase(args.begin());
    return command->second(args);
}
