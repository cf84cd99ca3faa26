#include "clientsocket.h"

#include <cstdio>

#include "clientkeys.h"
#include "remote/endpointfolder.h"

namespace {

// rfind from position 0 can match only at the start, so the rest of the text is not searched.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

bool IsTcpEndpoint(const std::string& endpoint) { return StartsWith(endpoint, "tcp://"); }

std::optional<std::string> ConnectClient(zmq::socket_t& socket, const ClientEndpoint& where) {
    const std::string& endpoint = where.endpoint;
    if (StartsWith(endpoint, "ipc://")) {
        const auto folder = DefaultEndpointFolder();
        if (endpoint == EventsEndpoint(folder) || endpoint == ControlEndpoint(folder)) {
            // A folder someone else made could hide another user's server.
            if (auto why = PrepareEndpointFolder(folder)) return why;
        }
    } else if (IsTcpEndpoint(endpoint)) {
        if (where.serverKey.empty()) {
            return endpoint + " is a tcp:// endpoint: give the server's public key with --server-key "
                              "(the program shows it in Operation > Remote Control...)";
        }
        if (!IsZ85Key(where.serverKey)) return "--server-key is not a public key (40 Z85 characters)";
        if (!zmq_has("curve")) return "this ZeroMQ library has no CURVE security, which tcp:// endpoints need";
        std::string error;
        const auto keys = LoadOrMakeClientKeys(ClientConfigFolder(), error);
        if (!keys) return error;
        if (keys->made) {
            std::fprintf(stderr,
                         "vantor4-cli: made this computer's key pair; the server lets it in once its remote-clients "
                         "file lists the public key %s (in %s)\n",
                         keys->publicKey.c_str(), keys->publicFile.c_str());
        }
        // ZeroMQ applies these options to connections made after they are set, so all three must
        // come before connect.
        socket.set(zmq::sockopt::curve_serverkey, where.serverKey);
        socket.set(zmq::sockopt::curve_publickey, keys->publicKey);
        socket.set(zmq::sockopt::curve_secretkey, keys->secretKey);
    } else {
        return "\"" + endpoint + "\" is not an ipc:// or tcp:// endpoint";
    }
    try {
        // connect does not wait for the server, so success here does not show that one is
        // listening or accepts the key.
        socket.connect(endpoint);
    } catch (const zmq::error_t& e) {
        return "cannot connect to " + endpoint + ": " + e.what();
    }
    return std::nullopt;
}
