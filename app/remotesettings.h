#pragma once

#include <QSettings>
#include <optional>
#include <string>

#include "remote/remoterig.h"

// What the command line says of the remote interface: --no-remote, and
// the endpoints given; what it leaves out comes from the settings.
struct RemoteChoice {
    bool noRemote = false;
    std::optional<std::string> events;
    std::optional<std::string> control;
    std::optional<std::string> ttlBridge;
};

// The remote interface's stored choice (on, with the default endpoints and
// no bridge, when nothing is stored), and the command line's over it: for
// this start only, the stored choice is what the Remote Control dialog keeps.
RemoteOptions ReadRemoteSettings(const QSettings& settings);
void WriteRemoteSettings(QSettings& settings, const RemoteOptions& options);
RemoteOptions ApplyRemoteChoice(RemoteOptions stored, const RemoteChoice& choice);
