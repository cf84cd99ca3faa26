#include "device/socketbackend.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>

#include "device/emulatorwire.h"
#include "device/unixsocket.h"

namespace {

std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint16_t(b[at] | b[at + 1] << 8);
}

// One connection to the emulator. Input reports wait in the emulator (its
// bounded queue, as the kernel keeps them for a real device) until a read
// takes them off the socket, so nothing runs here between reads.
class SocketDevice : public CHidDevice {
public:
    SocketDevice(int fd, HidAttributes attributes, HidCaps caps)
        : m_fd(fd), m_attributes(attributes), m_caps(caps) {}

    ~SocketDevice() override { ::close(m_fd); }

    bool GetAttributes(HidAttributes& attributes) override {
        attributes = m_attributes;
        return true;
    }
    bool GetCaps(HidCaps& caps) override {
        caps = m_caps;
        return true;
    }
    bool Write(const std::uint8_t* report, std::size_t length) override {
        std::lock_guard lock(m_writeMutex);
        return EmulatorWire::Send(m_fd, EmulatorWire::kOutput, report, length);
    }
    HidReadResult Read(std::uint8_t* report, std::size_t length, int timeoutMs) override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            std::uint8_t type;
            std::vector<std::uint8_t> payload;
            if (EmulatorWire::TakeMessage(m_received, type, payload)) {
                if (type != EmulatorWire::kInput) continue;
                for (std::size_t i = 0; i < length; ++i) report[i] = i < payload.size() ? payload[i] : 0;
                return HidReadResult::Report;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{m_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, int(std::max<long long>(0, left.count())));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return HidReadResult::Failed;
            if (ready == 0) return HidReadResult::NoReport;
            std::uint8_t chunk[4096];
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return HidReadResult::Failed;  // the emulator hung up
            m_received.insert(m_received.end(), chunk, chunk + n);
        }
    }

private:
    const int m_fd;
    const HidAttributes m_attributes;
    const HidCaps m_caps;
    std::mutex m_writeMutex;
    std::vector<std::uint8_t> m_received;  // bytes read but not yet taken; reads come from one thread
};

}  // namespace

CHidBackend::Interface CSocketBackend::GetInterface(int index, std::string& path) {
    struct stat st;
    if (index != 0 || ::stat(m_path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return Interface::None;
    path = m_path;
    return Interface::Present;
}

HidOpened CSocketBackend::Open(const std::string& path) {
    sockaddr_un address;
    if (!UnixSocketAddress(path, address)) return {};

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    // The hello comes at once from a live emulator; an unplugged one hangs up.
    timeval helloTimeout{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &helloTimeout, sizeof helloTimeout);
    std::uint8_t type = 0;
    std::vector<std::uint8_t> hello;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !EmulatorWire::Receive(fd, type, hello) || type != EmulatorWire::kHello || hello.size() < 8) {
        ::close(fd);
        return {};
    }
    timeval noTimeout{0, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &noTimeout, sizeof noTimeout);
    return {std::make_unique<SocketDevice>(fd, HidAttributes{U16(hello, 0), U16(hello, 2)},
                                           HidCaps{U16(hello, 4), U16(hello, 6)})};
}
