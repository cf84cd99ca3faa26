/*
 * Moves the remote interface's options between the settings and a RemoteOptions, and lays the
 * command line's choice over them. ApplyRemoteChoice works on its own copy and writes nothing, so
 * its result is stored only if a caller hands it to WriteRemoteSettings.
 */
#include "remotesettings.h"

namespace {
const char* const kEnabledKey = "Remote/Enabled";
const char* const kEventsKey = "Remote/Events";
const char* const kControlKey = "Remote/Control";
const char* const kTtlBridgeKey = "Remote/TtlBridge";
}  // namespace

RemoteOptions ReadRemoteSettings(const QSettings& settings) {
    RemoteOptions options;
    options.enabled = settings.value(kEnabledKey, true).toBool();
    // A missing key reads as an empty string, which stands for the default endpoint, or for no
    // bridge.
    options.events = settings.value(kEventsKey).toString().toStdString();
    options.control = settings.value(kControlKey).toString().toStdString();
    options.ttlBridge = settings.value(kTtlBridgeKey).toString().toStdString();
    return options;
}

void WriteRemoteSettings(QSettings& settings, const RemoteOptions& options) {
    settings.setValue(kEnabledKey, options.enabled);
    settings.setValue(kEventsKey, QString::fromStdString(options.events));
    settings.setValue(kControlKey, QString::fromStdString(options.control));
    settings.setValue(kTtlBridgeKey, QString::fromStdString(options.ttlBridge));
}

RemoteOptions ApplyRemoteChoice(RemoteOptions stored, const RemoteChoice& choice) {
    // An endpoint given asks for the interface; --no-remote outweighs it.
    if (choice.events || choice.control) stored.enabled = true;
    // Must come after the line above to win: with noRemote and an event endpoint both given,
    // enabled ends false, though the endpoint is still taken over. A bridge alone does not switch
    // the interface on.
    if (choice.noRemote) stored.enabled = false;
    if (choice.events) stored.events = *choice.events;
    if (choice.control) stored.control = *choice.control;
    if (choice.ttlBridge) stored.ttlBridge = *choice.ttlBridge;
    return stored;
}
