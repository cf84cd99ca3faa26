#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <variant>

// How a socket is opened on an endpoint: ipc:// in a folder only its owner
// may enter, tcp:// only with CURVE security.
struct EndpointAccess {
    std::string endpoint;
    bool curve = false;
    std::string publicKey;                 // Z85, 40 characters (curve only)
    std::string secretKey;                 // Z85; never logged or shown (curve only)
    std::set<std::string> allowedClients;  // Z85 public keys (curve only)
    std::filesystem::path allowList;       // the file they were read from (curve only)
};

// $XDG_CONFIG_HOME/vantor4, or ~/.config/vantor4: where the key pair and the
// allow-list live.
std::filesystem::path DefaultRemoteConfigFolder();
// The files in it: "remote.key" (the secret key, mode 0600), "remote.pub"
// (the public key) and "remote-clients" (the allow-list: one Z85 public key
// per line, # comments and blank lines ignored).
std::filesystem::path SecretKeyFile(const std::filesystem::path& configFolder);
std::filesystem::path PublicKeyFile(const std::filesystem::path& configFolder);
std::filesystem::path AllowListFile(const std::filesystem::path& configFolder);

// Why an endpoint is not one of the transports the remote interface uses,
// ipc:// or tcp:// with an address after it ("127.0.0.1:5556 names no
// transport: write tcp://HOST:PORT or ipc://PATH"); nothing when it is.
std::optional<std::string> TransportRefusal(const std::string& endpoint);

// Checks an endpoint before a socket binds it. ipc:// needs a path whose
// folder PrepareEndpointFolder accepts (made with mode 0700 when missing), so
// that nobody else can reach the socket; an abstract socket is refused.
// tcp:// needs the allow-list (refused without it, with a message naming the
// file); the key pair is made on first use. Any other transport is refused.
// The endpoint, or why it cannot be used, naming it.
std::variant<EndpointAccess, std::string> PrepareEndpoint(
    const std::string& endpoint, const std::filesystem::path& configFolder);

// The client public keys listed in the allow-list of the configuration
// folder; why it cannot be used otherwise (missing, unreadable, or the line
// that is not a key).
std::variant<std::set<std::string>, std::string> ReadAllowList(const std::filesystem::path& configFolder);

// The program's public key, made on first use; empty with error set when it cannot be.
std::string ProgramPublicKey(const std::filesystem::path& configFolder, std::string& error);
