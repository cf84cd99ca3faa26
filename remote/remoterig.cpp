/*
 * Ties a run engine to its remote interface: a publisher of events, an optional bridge for the
 * valve lines and a control socket. The constructor makes all but the socket, which StartControl
 * opens once there is a commands object to serve it. Valve changes go from the publisher to the
 * bridge, and the bridge's health comes back to the publisher. A command goes from the socket to
 * ActionFor, which answers at once or hands a step to the dispatcher for RunPending. An endpoint
 * that does not open leaves a null pointer and a line in m_problems.
 */
#include "remote/remoterig.h"

#include <utility>
#include <variant>

#include "model/experimentfile.h"
#include "remote/endpointfolder.h"
#include "remote/eventpublisher.h"
#include "remote/remoteaccess.h"
#include "remote/remotecontext.h"
#include "remote/remotedispatcher.h"
#include "remote/rigcommands.h"
#include "remote/rigpublisher.h"
#include "remote/ttlbridge.h"

// What the rig's events go to while the stream is off: the run is published
// to nobody, but marks and the bridge still work.
class CNullEventSink : public CEventSink {
public:
    void Publish(const std::string&, nlohmann::json) override {}
};

namespace {

std::variant<EndpointAccess, std::string> Access(const std::string& endpoint, const RemoteOptions& options) {
    return PrepareEndpoint(endpoint, ConfigFolderOf(options));
}

}  // namespace

std::filesystem::path ConfigFolderOf(const RemoteOptions& options) {
    return options.configFolder.empty() ? DefaultRemoteConfigFolder() : options.configFolder;
}

CRemoteRig::CRemoteRig(CRunEngine& engine, RemoteOptions options, std::function<void()> wakeOwner,
                       std::function<void(const std::string&)> tell)
    : m_options(std::move(options)), m_nowhere(std::make_unique<CNullEventSink>()) {
    if (m_options.enabled) {
        const auto access = Access(EventsEndpoint(), m_options);
        std::string error;
        if (const auto* ready = std::get_if<EndpointAccess>(&access)) {
            m_publisher = CEventPublisher::Bind(*ready, error);
        } else {
            error = std::get<std::string>(access);
        }
        if (!m_publisher) m_problems.push_back("The event stream is off: " + error);
    }
    // The sink is chosen once for the rig's whole life and the publisher keeps a reference to it.
    // Both candidates are declared before m_rigPublisher, so they are destroyed after it.
    m_rigPublisher = std::make_unique<CRigPublisher>(m_publisher ? static_cast<CEventSink&>(*m_publisher) : *m_nowhere,
                                                     engine);
    if (!m_options.ttlBridge.empty()) {
        // The bridge's callback may hold this plain pointer because m_bridge is declared after
        // m_rigPublisher and so is destroyed first.
        CRigPublisher* publisher = m_rigPublisher.get();
        const std::string endpoint = m_options.ttlBridge;
        const auto bridgeStatus = [endpoint](const TtlBridgeHealth& health) {
            return RigBridge{TtlBridgeStateName(health.state), health.dropped, endpoint};
        };
        m_bridge = std::make_unique<CTtlBridge>(
            endpoint, std::move(tell),
            [publisher, bridgeStatus](const TtlBridgeHealth& health) { publisher->SetBridge(bridgeStatus(health)); });
        // The publisher starts out with the state "off"; this gives it the bridge's present state
        // without waiting for a change.
        publisher->SetBridge(bridgeStatus(m_bridge->Health()));
        // The XOR marks the lines that changed: previous 0x05 and state 0x06 give 0x03, the two
        // lowest lines.
        m_rigPublisher->SetValveListener(
            [bridge = m_bridge.get()](std::uint8_t previous, std::uint8_t state) { bridge->LinesChanged(previous ^ state, state); });
    }
    // Made even when the remote interface is off, since StopControl, RunPending and WaitPending
    // use it without a test.
    m_dispatcher = std::make_unique<CRemoteDispatcher>(std::move(wakeOwner));
}

CRemoteRig::~CRemoteRig() {
    m_control.reset();
    // The listener holds a plain pointer to the bridge, which is destroyed before the publisher.
    // Clearing it also waits for a call in progress, so no valve report reaches a bridge that is
    // gone.
    if (m_rigPublisher) m_rigPublisher->SetValveListener({});
}

namespace {

// What the control socket does with a command: status from the rig's status
// as the owner last gave it, so that it is answered while the owner is busy;
// an open of a FIFO, a device or a missing file refused before the owner
// could wait on it; the rest through the owner.
ControlAction ActionFor(CRigCommands& commands, const RemoteCommand& command) {
    if (command.verb == RemoteVerb::Status) return {commands.StatusNow(), {}};
    // A relative path passes this test and is refused later by CRigCommands::Open.
    if (command.verb == RemoteVerb::Open && std::filesystem::path(command.argument).is_absolute()) {
        if (const std::string why = CExperimentFile::WhyNotReadable(command.argument); !why.empty()) {
            return {RefusedReply(why), {}};
        }
    }
    // The command is copied because the step runs later on the owner's thread; commands is only
    // referred to and must still exist then.
    return {{}, [&commands, command] { return commands.Execute(command); }};
}

}  // namespace

void CRemoteRig::StartControl(CRigCommands& commands, std::chrono::milliseconds deadline) {
    // Also drops what still waits from an earlier call, since those steps refer to that call's
    // commands object.
    StopControl();
    if (!m_options.enabled) return;
    const auto access = Access(ControlEndpoint(), m_options);
    std::string error;
    if (const auto* ready = std::get_if<EndpointAccess>(&access)) {
        m_control = CControlServer::Bind(
            *ready, [&commands](const RemoteCommand& command) { return ActionFor(commands, command); }, *m_dispatcher,
            deadline, error);
    } else {
        error = std::get<std::string>(access);
    }
    if (!m_control) m_problems.push_back("Remote control is off: " + error);
}

void CRemoteRig::StopControl() {
    // The socket closes before the queue is emptied: the other way round, a command could slip in
    // between and be carried out by a later RunPending.
    m_control.reset();
    // Commands that came before the socket closed: the owner carries out none of them.
    m_dispatcher->DropAll();
}

void CRemoteRig::RunPending() { m_dispatcher->RunPending(); }

bool CRemoteRig::WaitPending(std::chrono::milliseconds timeout) { return m_dispatcher->WaitPending(timeout); }

std::string CRemoteRig::EventsEndpoint() const {
    // The leading :: is needed: inside the class the plain name finds this member, which takes no
    // argument.
    return m_options.events.empty() ? ::EventsEndpoint(DefaultEndpointFolder()) : m_options.events;
}

std::string CRemoteRig::ControlEndpoint() const {
    return m_options.control.empty() ? ::ControlEndpoint(DefaultEndpointFolder()) : m_options.control;
}

std::string CRemoteRig::BridgeStatus() const {
    return m_bridge ? m_bridge->StatusText() : "TTL bridge: not set";
}

std::vector<RemoteLogEntry> CRemoteRig::RecentCommands() const {
    return m_control ? m_control->RecentCommands() : std::vector<RemoteLogEntry>{};
}

std::string CRemoteRig::ReloadAllowList() {
    const auto overTcp = [](const std::string& endpoint) { return endpoint.starts_with("tcp://"); };
    // Only an endpoint that is both open and tcp counts. With events on ipc and control open on
    // tcp the list is read; with tcp configured but not open there is nothing to do.
    if (!(m_publisher && overTcp(EventsEndpoint())) && !(m_control && overTcp(ControlEndpoint()))) return {};
    const std::filesystem::path config = ConfigFolderOf(m_options);
    auto allowed = ReadAllowList(config);
    if (const auto* why = std::get_if<std::string>(&allowed)) {
        return "the allow-list was not read again: " + *why + "; the clients admitted stay as they were";
    }
    // Reached only with a list read in full, so a bad file never replaces part of the clients.
    CRemoteContext::Shared()->ReplaceClients(AllowListFile(config), std::get<std::set<std::string>>(allowed));
    return {};
}
