#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The vendor and product of the Vantor-4 controller.
constexpr std::uint16_t kVantorVendorId = 0x270F;
constexpr std::uint16_t kVantorProductId = 0x0458;

struct HidAttributes {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

// Report lengths in bytes, the report id byte included.
struct HidCaps {
    std::uint16_t inputReportByteLength = 0;
    std::uint16_t outputReportByteLength = 0;
};

enum class HidReadResult {
    Report,    // a report was read
    NoReport,     // none came within the timeout; the device is still there
    Interrupted,  // a signal cut the wait short; the device is still there: read again
    Failed,       // the device is gone or broke
};

// One opened HID interface. Closed when the object is destroyed.
class CHidDevice {
public:
    virtual ~CHidDevice() = default;

    virtual bool GetAttributes(HidAttributes& attributes) = 0;
    virtual bool GetCaps(HidCaps& caps) = 0;
    // Writes one whole output report (byte 0 is the report id).
    virtual bool Write(const std::uint8_t* report, std::size_t length) = 0;
    // Reads one whole input report into report (byte 0 the report id),
    // waiting at most timeoutMs.
    virtual HidReadResult Read(std::uint8_t* report, std::size_t length, int timeoutMs) = 0;
};

// What opening an interface gave: the device, or nothing and, when another
// program holds the controller, that program's process id.
struct HidOpened {
    std::unique_ptr<CHidDevice> device;
    int busyPid = 0;  // > 0: in use by this process; -1: in use by a process not known
};

// The HID interfaces of one platform or emulator, enumerated by index.
class CHidBackend {
public:
    enum class Interface {
        Present,     // path holds the interface's path
        None,        // no interface at this index
        DetailError  // the interface's details could not be read
    };

    virtual ~CHidBackend() = default;

    // Takes a snapshot of the present interfaces; false when none can be listed.
    virtual bool BeginEnumeration() = 0;
    virtual Interface GetInterface(int index, std::string& path) = 0;
    // Opens an interface for reading and writing, for this program alone.
    virtual HidOpened Open(const std::string& path) = 0;
    // True for the software emulator of the controller.
    virtual bool IsEmulated() const { return false; }
    // Why BeginEnumeration failed, when it can say; empty otherwise.
    virtual std::string Error() const { return {}; }
};
