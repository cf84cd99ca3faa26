#include "device/socketbackend.h"

#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <thread>

#include "device/emulatorwire.h"
#include "device/reportqueue.h"

namespace {

std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint16_t(b[at] | b[at + 1] << 8);
}

// One connection to the emulator. A thread of its own takes the input
// reports off the socket into a bounded queue, as the kernel does for a
// real device, so the emulator never waits for the program.
class SocketDevice : public CHidDevice {
public:
    SocketDevice(int fd, HidAttributes attributes, HidCaps caps)
        : m_fd(fd), m_attributes(attributes), m_caps(caps), m_reader([this] { ReadLoop(); }) {}

    ~SocketDevice() override {
        ::shutdown(m_fd, SHUT_RDWR);
        m_reader.join();
        ::close(m_fd);
    }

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
        return !m_inputs.IsClosed() && EmulatorWire::Send(m_fd, EmulatorWire::kOutput, report, length);
    }
    HidReadResult Read(std::uint8_t* report, std::size_t length, int timeoutMs) override {
        return m_inputs.Pop(report, length, timeoutMs);
    }

private:
    void ReadLoop() {
        pthread_setname_np(pthread_self(), "vantor4-socket");
        std::uint8_t type;
        std::vector<std::uint8_t> payload;
        while (EmulatorWire::Receive(m_fd, type, payload)) {
            if (type == EmulatorWire::kInput) m_inputs.Push(payload);
        }
        m_inputs.Close();
    }

    const int m_fd;
    const HidAttributes m_attributes;
    const HidCaps m_caps;
    std::mutex m_writeMutex;
    CReportQueue m_inputs;
    std::thread m_reader;
};

}  // namespace

CHidBackend::Interface CSocketBackend::GetInterface(int index, std::string& path) {
    struct stat st;
    if (index != 0 || ::stat(m_path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return Interface::None;
    path = m_path;
    return Interface::Present;
}

std::unique_ptr<CHidDevice> CSocketBackend::Open(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return nullptr;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    // The hello comes at once from a live emulator; an unplugged one hangs up.
    timeval helloTimeout{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &helloTimeout, sizeof helloTimeout);
    std::uint8_t type = 0;
    std::vector<std::uint8_t> hello;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !EmulatorWire::Receive(fd, type, hello) || type != EmulatorWire::kHello || hello.size() < 8) {
        ::close(fd);
        return nullptr;
    }
    timeval noTimeout{0, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &noTimeout, sizeof noTimeout);
    return std::make_unique<SocketDevice>(fd, HidAttributes{U16(hello, 0), U16(hello, 2)},
                                          HidCaps{U16(hello, 4), U16(hello, 6)});
}
