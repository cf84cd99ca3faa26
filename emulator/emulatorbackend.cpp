/*
 * Presents an emulator in the same process through the HID backend and device interfaces. Open
 * asks the emulator for a connection and wraps it in a device, which sends output reports to the
 * emulator and takes input reports from the connection's own queue. Destroying the device gives
 * the connection back.
 */
#include "emulator/emulatorbackend.h"

#include <unistd.h>

#include "emulator/vantoremulator.h"

namespace {

class EmulatedDevice : public CHidDevice {
public:
    EmulatedDevice(CVantorEmulator& emulator, std::shared_ptr<CEmulatorConnection> connection)
        : m_emulator(emulator), m_connection(std::move(connection)) {}
    // Uses the emulator by reference, so the emulator must outlive each device opened on it.
    ~EmulatedDevice() override { m_emulator.Disconnect(m_connection); }

    bool GetAttributes(HidAttributes& attributes) override {
        attributes = {m_emulator.Config().vendorId, m_emulator.Config().productId};
        return true;
    }
    bool GetCaps(HidCaps& caps) override {
        caps = {std::uint16_t(m_emulator.Config().inputLength),
                std::uint16_t(m_emulator.Config().outputLength)};
        return true;
    }
    bool Write(const std::uint8_t* report, std::size_t length) override {
        return m_emulator.ReceiveOutputReport(m_connection, report, length);
    }
    HidReadResult Read(std::uint8_t* report, std::size_t length, int timeoutMs) override {
        return m_connection->inputs.Pop(report, length, timeoutMs);
    }

private:
    CVantorEmulator& m_emulator;
    std::shared_ptr<CEmulatorConnection> m_connection;
};

}  // namespace

CHidBackend::Interface CEmulatorBackend::GetInterface(int index, std::string& path) {
    // Index 0 is the only interface, and it disappears while the emulator is unplugged.
    if (index != 0 || !m_emulator.GetState().plugged) return Interface::None;
    path = "emulator";
    return Interface::Present;
}

HidOpened CEmulatorBackend::Open(const std::string&) {
    // Filled in by Connect when it refuses, and passed on so that the caller can name the holder.
    int busyPid = 0;
    auto connection = m_emulator.Connect(int(::getpid()), &busyPid);
    if (!connection) return {nullptr, busyPid};
    return {std::make_unique<EmulatedDevice>(m_emulator, std::move(connection))};
}
