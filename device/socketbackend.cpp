#include "device/socketbackend.h"

#include <fcntl.h>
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

using Clock = std::chrono::steady_clock;

std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint16_t(b[at] | b[at + 1] << 8);
}

enum class Next { Message, Timeout, Failed };

// The next whole message from fd, waiting until deadline; bytes received
// past it stay in received for the next call. Failed when the emulator hung
// up or the stream is broken.
Next NextMessage(int fd, std::vector<std::uint8_t>& received, Clock::time_point deadline,
                 std::uint8_t& type, std::vector<std::uint8_t>& payload) {
    for (;;) {
        switch (EmulatorWire::TakeMessage(received, type, payload)) {
            case EmulatorWire::Taken::Message: return Next::Message;
            case EmulatorWire::Taken::Malformed: return Next::Failed;
            case EmulatorWire::Taken::Incomplete: break;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::max<long long>(0, left.count())));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Next::Failed;
        if (ready == 0) return Next::Timeout;
        std::uint8_t chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Next::Failed;
        received.insert(received.end(), chunk, chunk + n);
    }
}

// One connection to the emulator. Input reports wait in the emulator (its
// bounded queue, as the kernel keeps them for a real device) until a read
// takes them off the socket, so nothing runs here between reads.
class SocketDevice : public CHidDevice {
public:
    SocketDevice(int fd, HidAttributes attributes, HidCaps caps, std::vector<std::uint8_t> received)
        : m_fd(fd), m_attributes(attributes), m_caps(caps), m_received(std::move(received)) {}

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
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::uint8_t type;
        std::vector<std::uint8_t> payload;
        for (;;) {
            switch (NextMessage(m_fd, m_received, deadline, type, payload)) {
                case Next::Timeout: return HidReadResult::NoReport;
                case Next::Failed: return HidReadResult::Failed;
                case Next::Message: break;
            }
            if (type != EmulatorWire::kInput) continue;
            for (std::size_t i = 0; i < length; ++i) report[i] = i < payload.size() ? payload[i] : 0;
            return HidReadResult::Report;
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
    // Connected without waiting: an emulator that takes no connections (a
    // stopped one whose queue of them is full) would hold a blocking
    // connect for as long as it stays so.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return {};
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return {};
    }
    // A live emulator answers at once, with its hello or who holds it; an
    // unplugged one hangs up.
    std::vector<std::uint8_t> received;
    std::uint8_t type = 0;
    std::vector<std::uint8_t> payload;
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_helloTimeoutMs);
    if (NextMessage(fd, received, deadline, type, payload) == Next::Message) {
        if (type == EmulatorWire::kHello && payload.size() >= 8) {
            return {std::make_unique<SocketDevice>(fd, HidAttributes{U16(payload, 0), U16(payload, 2)},
                                                   HidCaps{U16(payload, 4), U16(payload, 6)},
                                                   std::move(received))};
        }
        if (type == EmulatorWire::kBusy && payload.size() >= 4) {
            ::close(fd);
            const auto pid = std::int32_t(std::uint32_t(payload[0]) | std::uint32_t(payload[1]) << 8 |
                                          std::uint32_t(payload[2]) << 16 | std::uint32_t(payload[3]) << 24);
            return {nullptr, pid > 0 ? int(pid) : -1};
        }
    }
    ::close(fd);
    return {};
}
