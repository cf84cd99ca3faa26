/*
 * Frames messages on a stream socket: Send joins header and payload and writes them out, and
 * TakeMessage cuts one message off the front of the bytes gathered so far, which may hold several
 * or part of one.
 */
#include "device/emulatorwire.h"

#include <sys/socket.h>

#include <cerrno>

namespace EmulatorWire {

namespace {

constexpr std::size_t kHeaderBytes = 3;

bool SendAll(int fd, const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        // May accept only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer
        // into an error instead of a SIGPIPE.
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= std::size_t(n);
    }
    return true;
}

}  // namespace

bool Send(int fd, std::uint8_t type, const std::uint8_t* payload, std::size_t length) {
    if (length > kMaxPayload) return false;
    // Low byte first: a length of 300 becomes 44, then 1.
    std::vector<std::uint8_t> message{type, std::uint8_t(length), std::uint8_t(length >> 8)};
    message.insert(message.end(), payload, payload + length);
    return SendAll(fd, message.data(), message.size());
}

Taken TakeMessage(std::vector<std::uint8_t>& received, std::uint8_t& type,
                  std::vector<std::uint8_t>& payload) {
    if (received.size() < kHeaderBytes) return Taken::Incomplete;
    // Bytes 44 and 1 give 44 + 256 = 300, so 303 bytes must be there. Until then the outputs stay
    // untouched.
    const std::size_t length = std::size_t(received[1] | received[2] << 8);
    if (length > kMaxPayload) return Taken::Malformed;
    if (received.size() < kHeaderBytes + length) return Taken::Incomplete;
    type = received[0];
    const auto end = received.begin() + long(kHeaderBytes + length);
    payload.assign(received.begin() + long(kHeaderBytes), end);
    received.erase(received.begin(), end);
    return Taken::Message;
}

}  // namespace EmulatorWire
