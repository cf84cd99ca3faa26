/*
 * Takes valve changes from LinesChanged through a queue to a ZeroMQ peer, sent by one worker
 * thread. LinesChanged edits the queue under m_mutex and wakes the thread; Run owns the socket,
 * sends the oldest change and awaits its answer before the next. A round of Run applies the
 * timeouts, tries a send, reports the health, then sleeps in zmq_poll until the socket, the wakeup
 * or the nearest deadline. The callbacks run with m_mutex released, so they may call Health or
 * StatusText.
 */
#include "remote/ttlbridge.h"

#include <algorithm>
#include <cerrno>
#include <zmq.hpp>

#include "remote/remotecontext.h"

namespace {

constexpr int kLines = 8;

std::string LineMessage(int line, bool high) {
    return "TTL Line=" + std::to_string(line + 1) + " State=" + (high ? "1" : "0");
}

// Whole seconds are shortened: 5000 ms reads "5 s", 1500 ms stays "1500 ms".
std::string DurationText(std::chrono::milliseconds duration) {
    if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
    return std::to_string(duration.count()) + " ms";
}

zmq::socket_t OpenSocket(zmq::context_t& context, const std::string& endpoint) {
    zmq::socket_t socket(context, zmq::socket_type::req);
    // Closing discards what is unsent, so neither replacing the socket nor ending the context
    // waits for a peer that is gone.
    socket.set(zmq::sockopt::linger, 0);
    // Only a connection that is up takes a message: one queued for a peer
    // that is not there yet would reach it late.
    socket.set(zmq::sockopt::immediate, true);
    socket.connect(endpoint);
    return socket;
}

// How long zmq_poll may wait to reach deadline; -1: for ever.
long PollTimeout(const std::optional<std::chrono::steady_clock::time_point>& deadline) {
    if (!deadline) return -1;
    const auto now = std::chrono::steady_clock::now();
    if (*deadline <= now) return 0;
    // Rounded up: with 0.4 ms left, rounding down would give 0 and the thread would spin until the
    // deadline.
    return static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count());
}

}  // namespace

const char* TtlBridgeStateName(TtlBridgeHealth::State state) {
    switch (state) {
        case TtlBridgeHealth::State::Ok:
            return "ok";
        case TtlBridgeHealth::State::Slow:
            return "slow";
        case TtlBridgeHealth::State::Silent:
            return "silent";
        case TtlBridgeHealth::State::Off:
            return "off";
    }
    return "";
}

// m_thread is declared last, so the other members are ready before Run starts using them.
CTtlBridge::CTtlBridge(std::string endpoint, std::function<void(const std::string&)> tell,
                       std::function<void(const TtlBridgeHealth&)> healthChanged,
                       TtlBridgeTimings timings)
    : m_endpoint(std::move(endpoint)),
      m_tell(std::move(tell)),
      m_healthChanged(std::move(healthChanged)),
      m_timings(timings),
      m_context(CRemoteContext::Shared()),
      m_thread(&CTtlBridge::Run, this) {}

// Changes still pending are not sent, nor is an answer awaited. The join comes before the members
// go, as Run uses them to its end.
CTtlBridge::~CTtlBridge() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wakeup.Wake();
    m_thread.join();
}

const std::string& CTtlBridge::Endpoint() const {
    return m_endpoint;
}

TtlBridgeHealth CTtlBridge::Health() const {
    const std::lock_guard lock(m_mutex);
    return m_health;
}

std::string CTtlBridge::StatusText() const {
    const std::lock_guard lock(m_mutex);
    return StatusTextLocked();
}

// Needs m_mutex held already: GoOff calls it inside its own lock, and locking a std::mutex twice
// would be undefined.
std::string CTtlBridge::StatusTextLocked() const {
    std::string text = "TTL bridge: ";
    switch (m_health.state) {
        case TtlBridgeHealth::State::Ok:
            text += m_answeredAny ? m_endpoint + " answered the last valve change"
                                  : "sends valve changes to " + m_endpoint + "; none answered yet";
            break;
        case TtlBridgeHealth::State::Slow:
            text += m_endpoint + " is slow: an answer took longer than " +
                    DurationText(m_timings.slowAfter);
            break;
        case TtlBridgeHealth::State::Silent:
            text += m_endpoint + " has not answered for " + DurationText(m_timings.silentAfter);
            break;
        case TtlBridgeHealth::State::Off:
            // Returns at once, leaving out the count of dropped changes.
            return text + "cannot send to " + m_endpoint + ": " + m_failure;
    }
    if (m_health.dropped > 0) {
        text += "; " + std::to_string(m_health.dropped) +
                (m_health.dropped == 1 ? " valve change" : " valve changes") +
                " dropped, not sent within " + DurationText(m_timings.staleAfter);
    }
    return text;
}

void CTtlBridge::LinesChanged(std::uint8_t lines, std::uint8_t state) {
    {
        const std::lock_guard lock(m_mutex);
        // Run has ended by then, so nothing would empty the queue.
        if (m_health.state == TtlBridgeHealth::State::Off) return;
        // Read under the lock, so the times in m_pending never decrease from front to back;
        // NextDeadlineLocked relies on that.
        const Clock::time_point now = Clock::now();
        // A stale change is dropped even when a newer one would replace it.
        DropStaleLocked(now);
        for (int line = 0; line < kLines; ++line) {
            if (!((lines >> line) & 1)) continue;
            const bool high = (state >> line) & 1;
            // The newer change goes after those pending, so that the peer
            // still sees the changes in the order they happened.
            const auto pending = std::find_if(m_pending.begin(), m_pending.end(),
                                              [line](const Change& c) { return c.line == line; });
            // Only a replaced change can cancel out. With nothing pending for the line, its state
            // is queued even if m_told matches, so a full 0xFF update goes out whole.
            const bool replaced = pending != m_pending.end();
            if (replaced) m_pending.erase(pending);
            // Back to what the peer was last told before the replaced change
            // went out: no change at all.
            if (replaced && m_told[line] == high) continue;
            m_pending.push_back({line, high, now});
        }
    }
    m_wakeup.Wake();
}

void CTtlBridge::Run() {
    try {
        zmq::socket_t socket = OpenSocket(m_context->Context(), m_endpoint);
        bool inFlight = false;  // a request awaits its answer
        for (;;) {
            const Clock::time_point now = Clock::now();
            if (m_askingSince && now - *m_askingSince >= m_timings.silentAfter) {
                // A REQ socket waits for its answer for ever; a fresh one
                // reaches a peer that restarts.
                socket = OpenSocket(m_context->Context(), m_endpoint);
                // The fresh socket has no request outstanding and may send. The unanswered change
                // left the queue when it was sent and is not repeated.
                inFlight = false;
                GoSilent(now);
            }
            short events = 0;
            {
                const std::lock_guard lock(m_mutex);
                if (m_stopping) return;
                DropStaleLocked(now);
                // Silent is left alone here: only an answer takes the bridge out of it.
                if (m_waitingSince && now - *m_waitingSince >= m_timings.slowAfter &&
                    m_health.state == TtlBridgeHealth::State::Ok) {
                    m_health.state = TtlBridgeHealth::State::Slow;
                }
                if (!inFlight && !m_pending.empty()) {
                    // With the default timings and no connection, a lone change turns the state to
                    // Slow and is dropped after about 1 s, and the bridge goes Silent after about
                    // 5 s, since m_askingSince keeps running without the change.
                    if (!m_askingSince) m_askingSince = m_waitingSince = now;
                    const Change& next = m_pending.front();
                    // Fails while no connection is up: the change waits for
                    // one, until it is stale.
                    if (socket.send(zmq::buffer(LineMessage(next.line, next.high)),
                                    zmq::send_flags::dontwait)) {
                        m_told[next.line] = next.high;
                        m_pending.pop_front();
                        inFlight = true;
                        m_waitingSince = now;
                    }
                }
                // Idle, the socket is polled for nothing: a connected one is writable all the
                // time, and asking for ZMQ_POLLOUT would make the loop spin.
                if (inFlight) {
                    events = ZMQ_POLLIN;
                } else if (!m_pending.empty()) {
                    events = ZMQ_POLLOUT;
                }
            }
            // Outside the lock, because Report takes m_mutex through Health. It precedes the
            // deadline, which depends on what has been reported.
            Report(now);
            std::optional<Clock::time_point> deadline;
            {
                const std::lock_guard lock(m_mutex);
                deadline = NextDeadlineLocked();
            }

            // A change queued since the lock was released is not missed: Wake has left the
            // descriptor readable, so the poll returns at once.
            zmq_pollitem_t items[] = {{socket.handle(), 0, events, 0},
                                      {nullptr, m_wakeup.Fd(), ZMQ_POLLIN, 0}};
            // After a signal the wait resumes with the time that remains, as PollTimeout is worked
            // out afresh.
            while (zmq_poll(items, 2, PollTimeout(deadline)) < 0 && zmq_errno() == EINTR) {
            }
            // Cleared before the next round reads the queue; the other way round, a Wake in
            // between would be lost.
            if (items[1].revents & ZMQ_POLLIN) m_wakeup.Clear();
            if (inFlight && (items[0].revents & ZMQ_POLLIN)) {
                zmq::message_t reply;
                (void)socket.recv(reply, zmq::recv_flags::dontwait);
                // The answer's content is not looked at: its arrival is what counts.
                inFlight = false;
                Answered(Clock::now());
            }
        }
    } catch (const zmq::error_t& failure) {
        // Ends the thread for good, for instance when the endpoint is malformed and connect
        // throws.
        GoOff(failure.what());
    }
}

// The limit itself is stale: at 1000 ms, a change 999 ms old stays and one 1000 ms old goes. The
// others keep their order.
void CTtlBridge::DropStaleLocked(Clock::time_point now) {
    const auto stale = std::remove_if(m_pending.begin(), m_pending.end(), [&](const Change& c) {
        return now - c.made >= m_timings.staleAfter;
    });
    m_health.dropped += static_cast<std::uint64_t>(m_pending.end() - stale);
    m_pending.erase(stale, m_pending.end());
}

// The earliest moment at which Run has something to do without being woken; none lets the poll
// wait for ever.
std::optional<CTtlBridge::Clock::time_point> CTtlBridge::NextDeadlineLocked() const {
    std::optional<Clock::time_point> next;
    const auto consider = [&next](Clock::time_point when) {
        if (!next || when < *next) next = when;
    };
    if (!m_pending.empty()) consider(m_pending.front().made + m_timings.staleAfter);
    // Left out once the state is no longer Ok: a deadline already past would make the poll return
    // at once, over and over.
    if (m_waitingSince && m_health.state == TtlBridgeHealth::State::Ok) {
        consider(*m_waitingSince + m_timings.slowAfter);
    }
    if (m_askingSince) consider(*m_askingSince + m_timings.silentAfter);
    if (m_health.dropped != m_reported.dropped) consider(m_lastReport + m_timings.dropReportEvery);
    return next;
}

void CTtlBridge::GoSilent(Clock::time_point now) {
    {
        const std::lock_guard lock(m_mutex);
        m_health.state = TtlBridgeHealth::State::Silent;
        // A peer that restarted knows none of what it was told.
        m_told.fill(std::nullopt);
        // With changes still waiting, a new silence period starts now, and the socket is replaced
        // again at its end. Otherwise both clocks stop until the next send.
        m_askingSince = m_pending.empty() ? std::nullopt : std::optional(now);
        m_waitingSince = m_askingSince;
    }
    if (!m_silenceTold) {
        m_silenceTold = true;
        m_tell("TTL bridge: " + m_endpoint + " has not answered for " +
               DurationText(m_timings.silentAfter) + "; valve changes not sent to it within " +
               DurationText(m_timings.staleAfter) + " are dropped");
    }
}

void CTtlBridge::Answered(Clock::time_point now) {
    // m_waitingSince is set here, since a request is in flight only after a send has set it. It
    // must be read before the reset below.
    const bool slow = now - *m_waitingSince >= m_timings.slowAfter;
    m_askingSince.reset();
    m_waitingSince.reset();
    m_silenceTold = false;
    const std::lock_guard lock(m_mutex);
    m_health.state = slow ? TtlBridgeHealth::State::Slow : TtlBridgeHealth::State::Ok;
    m_answeredAny = true;
}

void CTtlBridge::GoOff(const std::string& failure) {
    std::string status;
    {
        const std::lock_guard lock(m_mutex);
        m_health.state = TtlBridgeHealth::State::Off;
        m_failure = failure;
        // These changes are discarded without being added to the dropped count.
        m_pending.clear();
        status = StatusTextLocked();
    }
    m_tell(status);
    Report(Clock::now());
}

void CTtlBridge::Report(Clock::time_point now) {
    const TtlBridgeHealth health = Health();
    const bool stateChanged = health.state != m_reported.state;
    const bool moreDropped = health.dropped != m_reported.dropped;
    // A new state is reported at once and takes the drop count along. Drops alone wait: after a
    // report at 0 ms, drops at 200 and 700 ms go out together at 1000 ms by default.
    if (!stateChanged && !(moreDropped && now >= m_lastReport + m_timings.dropReportEvery)) return;
    m_reported = health;
    m_lastReport = now;
    if (m_healthChanged) m_healthChanged(health);
}
