#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The key pair a client shows a tcp:// server with CURVE security: the
// files remote.pub (the public key) and remote.key (the secret key, mode
// 0600) in the configuration folder, the same files the program uses for
// its own server. The server lets the client in when its remote-clients
// file lists the public key.
struct ClientKeys {
    std::string publicKey;  // Z85, 40 characters
    std::string secretKey;  // Z85; never shown
    std::filesystem::path publicFile;
    bool made = false;  // made by this call (the server does not know it yet)
};

// $XDG_CONFIG_HOME/vantor4, or ~/.config/vantor4.
std::filesystem::path ClientConfigFolder();

// Reads the key pair in folder, making it when there is none (the folder
// too, with mode 0700). Refused, with why: a secret key other users may
// read or that belongs to another user, a key file that is not one Z85 key,
// a public key that does not belong to the secret key.
std::optional<ClientKeys> LoadOrMakeClientKeys(const std::filesystem::path& folder, std::string& error);

// A CURVE key as ZeroMQ takes it: 40 Z85 characters standing for 32 bytes.
bool IsZ85Key(const std::string& text);
