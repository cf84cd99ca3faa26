// The program's side of the emulator socket against a scripted stand-in for
// vantor4-emu: message framing, the first message, and a peer that goes.

#include "device/socketbackend.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "bytebuilder.h"
#include "device/emulatorwire.h"
#include "device/unixsocket.h"
#include "tempdir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Message(std::uint8_t type, const Bytes& payload) {
    return ByteBuilder().u8(type).u16(std::uint16_t(payload.size())).raw(payload).bytes;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Vendor 270F, product 0458, input reports of 9 bytes, output reports of 17.
const Bytes kHello = Message(EmulatorWire::kHello, ByteBuilder().u16(0x270F).u16(0x0458).u16(9).u16(17).bytes);

Bytes Input(std::uint8_t selector) { return Message(EmulatorWire::kInput, {0, selector, 0, 0, 0, 0, 0, 0, 0}); }

// Listens where CSocketBackend connects; the test says what the one
// connection receives first and keeps the accepted end to script the rest.
class FakeEmulatorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GE(listenFd = ListenPrivately(path, 4), 0); }
    void TearDown() override {
        if (peer >= 0) ::close(peer);
        ::close(listenFd);
    }

    // Opens while the fake accepts and sends first (hangs up at once when hangUp).
    HidOpened OpenWith(const Bytes& first, bool hangUp = false) {
        auto accepted = std::async(std::launch::async, [&] {
            const int fd = ::accept(listenFd, nullptr, nullptr);
            if (fd >= 0 && !first.empty()) Send(fd, first);
            if (fd >= 0 && hangUp) {
                ::close(fd);
                return -1;
            }
            return fd;
        });
        HidOpened opened = backend.Open(path);
        peer = accepted.get();
        return opened;
    }

    static void Send(int fd, const Bytes& bytes) {
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }

    TempDir temp;
    const std::string path = (temp / "emu.sock").string();
    CSocketBackend backend{path, 300};
    int listenFd = -1;
    int peer = -1;
};

}  // namespace

TEST(EmulatorWireTest, TakesWholeMessagesOffTheFront) {
    struct Case {
        const char* what;
        Bytes received;
        std::vector<Bytes> taken;  // payloads, in order
        EmulatorWire::Taken last;
        std::size_t left;          // bytes still waiting after
    };
    const Case cases[] = {
        {"header cut", {'I', 4}, {}, EmulatorWire::Taken::Incomplete, 2},
        {"payload cut", {'I', 4, 0, 1, 2}, {}, EmulatorWire::Taken::Incomplete, 5},
        {"two and a part", Join({Input(3), Message('O', {7}), {'I', 9}}), {{0, 3, 0, 0, 0, 0, 0, 0, 0}, {7}},
         EmulatorWire::Taken::Incomplete, 2},
        {"empty payload", Message('X', {}), {{}}, EmulatorWire::Taken::Incomplete, 0},
        {"longest payload", Message('I', Bytes(EmulatorWire::kMaxPayload, 1)), {Bytes(EmulatorWire::kMaxPayload, 1)},
         EmulatorWire::Taken::Incomplete, 0},
        {"impossible length", ByteBuilder().u8('I').u16(EmulatorWire::kMaxPayload + 1).zeros(8).bytes, {},
         EmulatorWire::Taken::Malformed, 3 + 8},
    };
    for (const Case& c : cases) {
        Bytes received = c.received;
        std::vector<Bytes> taken;
        std::uint8_t type;
        Bytes payload;
        EmulatorWire::Taken result;
        while ((result = EmulatorWire::TakeMessage(received, type, payload)) == EmulatorWire::Taken::Message) {
            taken.push_back(payload);
        }
        EXPECT_EQ(taken, c.taken) << c.what;
        EXPECT_EQ(result, c.last) << c.what;
        EXPECT_EQ(received.size(), c.left) << c.what;
    }
}

TEST_F(FakeEmulatorTest, TheFirstMessageDecidesWhatOpenGives) {
    struct Case {
        const char* what;
        Bytes first;
        bool hangUp;
        bool opened;
        int busyPid;
    };
    const Case cases[] = {
        {"hello", kHello, false, true, 0},
        {"busy, holder known", Message(EmulatorWire::kBusy, ByteBuilder().u32(4242).bytes), true, false, 4242},
        {"busy, holder unknown", Message(EmulatorWire::kBusy, ByteBuilder().i32(-1).bytes), true, false, -1},
        {"an input report first", Input(4), false, false, 0},
        {"hello too short", Message(EmulatorWire::kHello, {0x0F, 0x27, 0x58, 0x04}), false, false, 0},
        {"busy too short", Message(EmulatorWire::kBusy, {1, 2}), true, false, 0},
        {"hello cut off by a hang-up", Bytes(kHello.begin(), kHello.begin() + 5), true, false, 0},
        {"hang-up without a word", {}, true, false, 0},
        {"impossible length", ByteBuilder().u8('H').u16(0xFFFF).bytes, false, false, 0},
        {"silence", {}, false, false, 0},  // the backend waits 300 ms for the hello
    };
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const HidOpened opened = OpenWith(c.first, c.hangUp);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(opened.device != nullptr, c.opened) << c.what;
        EXPECT_EQ(opened.busyPid, c.busyPid) << c.what;
        EXPECT_LT(took, std::chrono::seconds(2)) << c.what;
        if (peer >= 0) ::close(peer);
        peer = -1;
    }
}

TEST_F(FakeEmulatorTest, HelloGivesIdentityAndLengths) {
    const HidOpened opened = OpenWith(kHello);
    ASSERT_TRUE(opened.device);
    HidAttributes attributes;
    HidCaps caps;
    ASSERT_TRUE(opened.device->GetAttributes(attributes));
    ASSERT_TRUE(opened.device->GetCaps(caps));
    EXPECT_EQ(attributes.vendorId, 0x270F);
    EXPECT_EQ(attributes.productId, 0x0458);
    EXPECT_EQ(caps.inputReportByteLength, 9);
    EXPECT_EQ(caps.outputReportByteLength, 17);
}

// Messages come apart and together as the socket pleases: a report that
// arrived with the hello, one split across reads, several in one read, and
// messages of a type the program does not know in between.
TEST_F(FakeEmulatorTest, ReadsWholeReportsHoweverTheBytesArrive) {
    const HidOpened opened = OpenWith(Join({kHello, Input(1)}));
    ASSERT_TRUE(opened.device);
    CHidDevice& device = *opened.device;
    std::uint8_t report[9];
    // "selector N" for a report, else "none", "interrupted" or "failed".
    auto read = [&](int timeoutMs) -> std::string {
        switch (device.Read(report, sizeof report, timeoutMs)) {
            case HidReadResult::Report: return "selector " + std::to_string(report[1]);
            case HidReadResult::NoReport: return "none";
            case HidReadResult::Interrupted: return "interrupted";
            case HidReadResult::Failed: return "failed";
        }
        return "?";
    };
    EXPECT_EQ(read(1'000), "selector 1");  // came in the same read as the hello

    const Bytes split = Input(2);
    Send(peer, Bytes(split.begin(), split.begin() + 4));
    EXPECT_EQ(read(50), "none");  // half a report is none yet
    Send(peer, Bytes(split.begin() + 4, split.end()));
    EXPECT_EQ(read(1'000), "selector 2");

    Send(peer, Join({Message('Z', {1, 2, 3}), Input(3), Message(EmulatorWire::kHello, kHello), Input(4)}));
    EXPECT_EQ(read(1'000), "selector 3");
    EXPECT_EQ(read(1'000), "selector 4");
    EXPECT_EQ(read(50), "none");
}

TEST_F(FakeEmulatorTest, WritesArriveAsOutputMessages) {
    const HidOpened opened = OpenWith(kHello);
    ASSERT_TRUE(opened.device);
    const std::uint8_t report[17] = {0, 0x88};
    ASSERT_TRUE(opened.device->Write(report, sizeof report));
    Bytes received(3 + sizeof report);
    timeval timeout{2, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ASSERT_EQ(::recv(peer, received.data(), received.size(), MSG_WAITALL), ssize_t(received.size()));
    EXPECT_EQ(received, Message(EmulatorWire::kOutput, Bytes(std::begin(report), std::end(report))));
}

TEST_F(FakeEmulatorTest, ReadFailsWhenTheEmulatorGoesMidReport) {
    struct Case {
        const char* what;
        Bytes last;   // sent before the emulator's end goes
        bool hangUp;  // else the stream itself is broken
    };
    const Bytes report = Input(5);
    const Case cases[] = {
        {"between reports", {}, true},
        {"mid header", Bytes(report.begin(), report.begin() + 2), true},
        {"mid payload", Bytes(report.begin(), report.begin() + 6), true},
        {"an impossible length", ByteBuilder().u8('I').u16(0xFFFF).zeros(16).bytes, false},
    };
    for (const Case& c : cases) {
        const HidOpened opened = OpenWith(kHello);
        ASSERT_TRUE(opened.device) << c.what;
        if (!c.last.empty()) Send(peer, c.last);
        std::uint8_t buffer[9];
        auto reading = std::async(std::launch::async, [&] { return opened.device->Read(buffer, sizeof buffer, 5'000); });
        if (c.hangUp) ::shutdown(peer, SHUT_RDWR);  // while the read waits, or just before it
        ASSERT_EQ(reading.wait_for(std::chrono::seconds(2)), std::future_status::ready) << c.what;
        EXPECT_EQ(reading.get(), HidReadResult::Failed) << c.what;
        ::close(peer);
        peer = -1;
    }
}

// An emulator that takes no connections (stopped, its queue of them full)
// is not waited for: Open gives nothing at once, as for one that is gone.
TEST_F(FakeEmulatorTest, AnEmulatorTakingNoConnectionsIsNotWaitedFor) {
    sockaddr_un address;
    ASSERT_TRUE(UnixSocketAddress(path, address));
    std::vector<int> queued;
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        queued.push_back(fd);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) break;
        ASSERT_LT(queued.size(), 100u) << "the queue of connections never filled";
    }
    const HidOpened opened = backend.Open(path);
    EXPECT_FALSE(opened.device);
    EXPECT_EQ(opened.busyPid, 0);
    for (const int fd : queued) ::close(fd);
}
