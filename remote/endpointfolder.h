#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The folder that holds the program's Unix-domain endpoints (the event
// stream and the control socket): $XDG_RUNTIME_DIR/vantor4, or without a
// runtime folder /tmp/vantor4-UID. Only its owner may enter it, so only the
// user's own programs can subscribe or give commands.
std::filesystem::path DefaultEndpointFolder();
// The same, from the runtime folder given (empty: none) and the user id.
std::filesystem::path EndpointFolderFor(const std::string& runtimeDir, unsigned uid);

// Makes the folder with mode 0700 if it does not exist (its last component
// only); an existing one is used only when it is a real folder (not a link),
// owned by this user, that nobody else may enter. Every ipc endpoint's folder
// is checked so. Returns why it cannot be used, or nothing.
std::optional<std::string> PrepareEndpointFolder(const std::filesystem::path& folder);

// The default endpoints in the folder: "ipc://FOLDER/events", "ipc://FOLDER/control".
std::string EventsEndpoint(const std::filesystem::path& folder);
std::string ControlEndpoint(const std::filesystem::path& folder);
