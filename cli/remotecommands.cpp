// remote and events: the program's control socket and event stream from the command line.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <nlohmann/json.hpp>
#include <zmq.hpp>

#include "clientsocket.h"
#include "commands.h"
#include "handshakewatch.h"
#include "interrupt.h"
#include "platform/utf8.h"
#include "remote/endpointfolder.h"

namespace {

using Json = nlohmann::ordered_json;  // keeps the keys in the server's order

// How long events waits for a message before it looks for Ctrl+C again.
constexpr int kEventsWaitMs = 100;

std::string Dumped(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string Duration(int ms) {
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

enum class Written { Done, ReaderGone, Failed };

// The whole line to standard output, unbuffered so that a reader sees each event as it comes.
Written WriteLine(const std::string& line, std::string& error) {
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EPIPE) return Written::ReaderGone;
        if (n <= 0) {
            error = std::string("cannot write standard output: ") + std::strerror(n < 0 ? errno : EIO);
            return Written::Failed;
        }
        done += std::size_t(n);
    }
    return Written::Done;
}

// The event's line: its body with "topic" put first; empty with why set when
// the message is not a topic and one JSON object.
std::string EventLine(const std::vector<zmq::message_t>& frames, std::string& why) {
    if (frames.size() != 2) {
        why = std::to_string(frames.size()) + " frames";
        return {};
    }
    const Json body = Json::parse(frames[1].to_string_view(), nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        why = "a body that is not a JSON object";
        return {};
    }
    Json line = {{"topic", frames[0].to_string()}};
    for (const auto& [key, value] : body.items()) {
        if (key != "topic") line[key] = value;
    }
    return Dumped(line) + "\n";
}

}  // namespace

int RunRemote(const ClientEndpoint& given, const std::vector<std::string>& words, int timeoutMs) {
    std::string command;
    for (const std::string& word : words) command += (command.empty() ? "" : " ") + word;
    if (!IsValidUtf8(command)) return Fail(kExitBadInput, "the command is not UTF-8 text");
    // The server begins the command within the time this tool waits, or never.
    const std::string request = Dumped({{"command", command}, {"deadline_ms", timeoutMs}});
    ClientEndpoint where = given;
    if (where.endpoint.empty()) where.endpoint = ControlEndpoint(DefaultEndpointFolder());

    zmq::context_t context;
    zmq::socket_t socket(context, zmq::socket_type::req);
    socket.set(zmq::sockopt::linger, 0);  // nothing left to send keeps the tool from ending
    socket.set(zmq::sockopt::sndtimeo, timeoutMs);
    socket.set(zmq::sockopt::rcvtimeo, timeoutMs);
    if (auto why = ConnectClient(socket, where)) return Fail(kExitBadInput, *why);

    zmq::message_t reply;
    const bool answered = socket.send(zmq::buffer(request)) && socket.recv(reply);
    if (!answered) {
        const std::string hint = IsTcpEndpoint(where.endpoint)
                                     ? "is the program running with remote control on, and this computer's "
                                       "public key in its remote-clients file?"
                                     : "is the program running with remote control on?";
        return Fail(kExitBadInput,
                    "no reply from " + where.endpoint + " within " + Duration(timeoutMs) + ": " + hint);
    }
    const Json answer = Json::parse(reply.to_string_view(), nullptr, false);
    if (answer.is_discarded() || !answer.is_object() || !answer.contains("ok") || !answer["ok"].is_boolean()) {
        return Fail(kExitBadInput, "the reply from " + where.endpoint + " is not a JSON object with \"ok\"");
    }
    std::printf("%s\n", Dumped(answer).c_str());
    if (answer["ok"].get<bool>()) return kExitOk;
    const std::string error = answer.contains("error") && answer["error"].is_string()
                                  ? answer["error"].get<std::string>()
                                  : "refused";
    return Fail(kExitFailure, words.front() + ": " + error);
}

int RunEvents(const ClientEndpoint& given, const std::vector<std::string>& topics) {
    ClientEndpoint where = given;
    if (where.endpoint.empty()) where.endpoint = EventsEndpoint(DefaultEndpointFolder());
    // A reader that goes away (| head) ends the tool, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    CatchInterrupts();

    zmq::context_t context;
    zmq::socket_t socket(context, zmq::socket_type::sub);
    socket.set(zmq::sockopt::linger, 0);
    if (topics.empty()) socket.set(zmq::sockopt::subscribe, "");
    for (const std::string& topic : topics) socket.set(zmq::sockopt::subscribe, topic);
    if (auto why = ConnectClient(socket, where)) return Fail(kExitBadInput, *why);

    // Standard output is watched too: a pipe whose reader has gone reports an error at once.
    std::optional<CHandshakeWatch> handshakes;
    if (IsTcpEndpoint(where.endpoint)) handshakes.emplace(context, socket, where.endpoint);
    zmq_pollitem_t items[] = {{socket.handle(), 0, ZMQ_POLLIN, 0},
                              {nullptr, STDOUT_FILENO, 0, 0},
                              handshakes ? handshakes->Item() : zmq_pollitem_t{nullptr, -1, 0, 0}};
    long skipped = 0;
    while (!Interrupted()) {
        if (zmq_poll(items, handshakes ? 3 : 2, kEventsWaitMs) < 0) {
            if (zmq_errno() == EINTR) continue;
            return Fail(kExitFailure, std::string("cannot wait for events: ") + zmq_strerror(zmq_errno()));
        }
        if (items[1].revents & ZMQ_POLLERR) break;
        if (handshakes && (items[2].revents & ZMQ_POLLIN)) {
            if (auto refusal = handshakes->Refusal()) return Fail(kExitBadInput, *refusal);
        }
        if (!(items[0].revents & ZMQ_POLLIN)) continue;

        std::vector<zmq::message_t> frames;
        zmq::recv_result_t got;
        do {
            frames.emplace_back();
            got = socket.recv(frames.back(), zmq::recv_flags::dontwait);
        } while (got && frames.back().more());
        if (!got) continue;
        // Subscriptions match the start of a topic: "valve" lets "valves" through.
        if (!topics.empty() && std::find(topics.begin(), topics.end(), frames[0].to_string()) == topics.end()) {
            continue;
        }
        std::string why;
        const std::string line = EventLine(frames, why);
        if (line.empty()) {
            if (skipped++ == 0) {
                std::fprintf(stderr, "vantor4-cli: skipped a message from %s that is not a topic and one JSON object "
                             "(%s); any more such are skipped as well\n",
                             where.endpoint.c_str(), why.c_str());
            }
            continue;
        }
        std::string error;
        const Written written = WriteLine(line, error);
        if (written == Written::ReaderGone) break;
        if (written == Written::Failed) return Fail(kExitFailure, error);
    }
    if (skipped > 1) std::fprintf(stderr, "vantor4-cli: %ld messages skipped in all\n", skipped);
    return kExitOk;
}
