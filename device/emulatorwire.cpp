#include "device/emulatorwire.h"

#include <sys/socket.h>

#include <cerrno>

namespace EmulatorWire {

namespace {

bool SendAll(int fd, const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= std::size_t(n);
    }
    return true;
}

bool ReceiveAll(int fd, std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::recv(fd, data, length, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= std::size_t(n);
    }
    return true;
}

}  // namespace

bool Send(int fd, std::uint8_t type, const std::uint8_t* payload, std::size_t length) {
    if (length > 0xFFFF) return false;
    std::vector<std::uint8_t> message{type, std::uint8_t(length), std::uint8_t(length >> 8)};
    message.insert(message.end(), payload, payload + length);
    return SendAll(fd, message.data(), message.size());
}

bool Receive(int fd, std::uint8_t& type, std::vector<std::uint8_t>& payload) {
    std::uint8_t header[3];
    if (!ReceiveAll(fd, header, sizeof header)) return false;
    type = header[0];
    payload.resize(std::size_t(header[1] | header[2] << 8));
    return ReceiveAll(fd, payload.data(), payload.size());
}

bool TakeMessage(std::vector<std::uint8_t>& received, std::uint8_t& type,
                 std::vector<std::uint8_t>& payload) {
    if (received.size() < 3) return false;
    const std::size_t length = std::size_t(received[1] | received[2] << 8);
    if (received.size() < 3 + length) return false;
    type = received[0];
    payload.assign(received.begin() + 3, received.begin() + 3 + long(length));
    received.erase(received.begin(), received.begin() + 3 + long(length));
    return true;
}

}  // namespace EmulatorWire
