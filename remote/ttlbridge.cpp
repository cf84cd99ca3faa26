#include "remote/ttlbridge.h"

#include <optional>
#include <zmq.hpp>

#include "remote/remotecontext.h"

namespace {

// Messages kept while the peer does not answer; past this the oldest go, so
// that what reaches it when it is back is the latest.
constexpr std::size_t kMaxQueued = 1000;
constexpr int kChannels = 8;

}  // namespace

CTtlBridge::CTtlBridge(std::string endpoint, std::function<void(const std::string&)> tell,
                       std::chrono::milliseconds replyTimeout)
    : m_endpoint(std::move(endpoint)),
      m_tell(std::move(tell)),
      m_replyTimeout(replyTimeout),
      m_context(CRemoteContext::Shared()),
      m_thread(&CTtlBridge::Send, this) {}

CTtlBridge::~CTtlBridge() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_queueChanged.notify_one();
    m_stop.Wake();
    m_thread.join();
}

const std::string& CTtlBridge::Endpoint() const {
    return m_endpoint;
}

std::string CTtlBridge::StatusText() const {
    const std::lock_guard lock(m_mutex);
    switch (m_peer) {
        case PeerState::NoAnswerYet:
            return "TTL bridge: sends valve changes to " + m_endpoint + "; none answered yet";
        case PeerState::Answered:
            return "TTL bridge: " + m_endpoint + " answered the last valve change";
        case PeerState::Silent:
            return "TTL bridge: " + m_endpoint + " did not answer the last valve change within " +
                   std::to_string(m_replyTimeout.count()) + " ms";
        case PeerState::Failed:
            return "TTL bridge: cannot send to " + m_endpoint + ": " + m_failure;
    }
    return {};
}

void CTtlBridge::SetPeer(PeerState peer, std::string failure) {
    const std::lock_guard lock(m_mutex);
    m_peer = peer;
    m_failure = std::move(failure);
}

void CTtlBridge::ValveChanged(std::uint8_t previous, std::uint8_t state) {
    const std::uint8_t changed = previous ^ state;
    if (changed == 0) return;
    {
        const std::lock_guard lock(m_mutex);
        for (int channel = 0; channel < kChannels; ++channel) {
            if (!((changed >> channel) & 1)) continue;
            m_queue.push_back("TTL Line=" + std::to_string(channel + 1) +
                              " State=" + std::to_string((state >> channel) & 1));
            if (m_queue.size() > kMaxQueued) m_queue.pop_front();
        }
    }
    m_queueChanged.notify_one();
}

void CTtlBridge::Send() {
    std::optional<zmq::socket_t> socket;
    bool peerSilent = false;  // told already, until the peer answers again
    bool unusable = false;    // the endpoint cannot be connected to: told once, messages dropped
    for (;;) {
        std::string message;
        {
            std::unique_lock lock(m_mutex);
            m_queueChanged.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            if (m_stopping) return;
            message = std::move(m_queue.front());
            m_queue.pop_front();
        }
        if (unusable) continue;
        try {
            if (!socket) {
                socket.emplace(m_context->Context(), zmq::socket_type::req);
                socket->set(zmq::sockopt::linger, 0);
                socket->connect(m_endpoint);
            }
            // Queued for the connection even while the peer is away: a
            // missing answer is what says it is not there.
            const bool sent =
                socket->send(zmq::buffer(message), zmq::send_flags::dontwait).has_value();
            zmq_pollitem_t items[] = {{socket->handle(), 0, ZMQ_POLLIN, 0},
                                      {nullptr, m_stop.Fd(), ZMQ_POLLIN, 0}};
            int ready = 0;
            if (sent) {
                while ((ready = zmq_poll(items, 2, static_cast<long>(m_replyTimeout.count()))) <
                           0 &&
                       zmq_errno() == EINTR) {
                }
            }
            if (items[1].revents & ZMQ_POLLIN) return;  // the bridge is ending
            if (ready > 0 && (items[0].revents & ZMQ_POLLIN)) {
                zmq::message_t reply;
                (void)socket->recv(reply, zmq::recv_flags::dontwait);
                peerSilent = false;
                SetPeer(PeerState::Answered);
                continue;
            }
            // No answer: a REQ socket waits for one for ever, so it goes,
            // unsent messages and all, and the next message gets a fresh one.
            socket.reset();
            SetPeer(PeerState::Silent);
            if (!peerSilent) {
                peerSilent = true;
                m_tell("TTL bridge: " + m_endpoint + " did not answer within " +
                       std::to_string(m_replyTimeout.count()) +
                       " ms; valve changes are still sent to it");
            }
        } catch (const zmq::error_t& failure) {
            socket.reset();
            unusable = true;
            SetPeer(PeerState::Failed, failure.what());
            m_tell(StatusText());
        }
    }
}
