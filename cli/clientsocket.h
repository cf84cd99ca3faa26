#pragma once

#include <optional>
#include <string>
#include <zmq.hpp>

// Where a client command reaches the program's server: an ipc:// endpoint,
// or a tcp:// one with the server's CURVE public key.
struct ClientEndpoint {
    std::string endpoint;
    std::string serverKey;  // Z85; tcp:// only
};

// Connects socket to the endpoint. ipc:// is taken as it is (the default
// folder is made private first, as the server makes it); tcp:// needs the
// server's key and shows the client's own key pair (made on first use, with
// a note on stderr naming the file to list on the server). Any other
// transport is refused. Why it cannot connect, or nothing.
std::optional<std::string> ConnectClient(zmq::socket_t& socket, const ClientEndpoint& where);

bool IsTcpEndpoint(const std::string& endpoint);
