#include "device/controllerlink.h"

#include <atomic>

#include "device/reports.h"
#include "model/downloadimage.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>

#include "scriptedinputbackend.h"

namespace {

// 255 interface slots, each empty or holding a device of some vendor and
// product; counts what the search did.
class FakeBackend : public CHidBackend {
public:
    struct Slot {
        HidAttributes attributes;
        bool failWrites = false;
        int busyPid = 0;  // held by that process: opens to nothing
    };

    bool BeginEnumeration() override { return true; }
    Interface GetInterface(int index, std::string& path) override {
        ++enumerated;
        if (!slots.count(index)) return Interface::None;
        path = std::to_string(index);
        return Interface::Present;
    }
    HidOpened Open(const std::string& path) override;

    std::map<int, Slot> slots;
    int enumerated = 0;
    int opened = 0;
    int closed = 0;
    // The command byte of each report written, in order.
    std::vector<int> Written() {
        std::lock_guard lock(mutex);
        return written;
    }

    std::mutex mutex;  // written, writes: the link writes from several threads
    std::vector<int> written;
    int writes = 0;
};

class FakeDevice : public CHidDevice {
public:
    FakeDevice(FakeBackend& backend, FakeBackend::Slot slot) : m_backend(backend), m_slot(slot) {}
    ~FakeDevice() override { ++m_backend.closed; }
    bool GetAttributes(HidAttributes& a) override {
        a = m_slot.attributes;
        return true;
    }
    bool GetCaps(HidCaps& caps) override {
        caps = {9, 9};
        return true;
    }
    bool Write(const std::uint8_t* report, std::size_t length) override {
        std::lock_guard lock(m_backend.mutex);
        ++m_backend.writes;
        EXPECT_EQ(length, 9u);
        if (m_slot.failWrites) return false;
        m_backend.written.push_back(report[1]);
        return true;
    }
    // Reads are scripted by the ScriptedInputBackend in front.
    HidReadResult Read(std::uint8_t*, std::size_t, int) override { return HidReadResult::Failed; }

private:
    FakeBackend& m_backend;
    FakeBackend::Slot m_slot;
};

HidOpened FakeBackend::Open(const std::string& path) {
    ++opened;
    const Slot& slot = slots.at(std::stoi(path));
    if (slot.busyPid != 0) return {nullptr, slot.busyPid};
    return {std::make_unique<FakeDevice>(*this, slot)};
}

const HidAttributes kController{kVantorVendorId, kVantorProductId};

class TransportTest : public ::testing::Test {
protected:
    // Tells the lost listener's calls.
    void ListenForLoss() {
        link.SetLostListener([this] {
            std::lock_guard lock(lostMutex);
            ++losses;
            lost.notify_all();
        });
    }
    bool WaitForLoss() {
        std::unique_lock lock(lostMutex);
        return lost.wait_for(lock, std::chrono::seconds(5), [this] { return losses > 0; });
    }

    FakeBackend backend;
    ScriptedInputBackend scripted{backend};
    CControllerLink link{&scripted};
    std::mutex lostMutex;
    std::condition_variable lost;
    int losses = 0;
};

// A queued write's completion, waited for.
struct Completion {
    std::promise<bool> promise;
    CControllerLink::WriteDone Done() {
        return [this](bool written, std::chrono::steady_clock::time_point) { promise.set_value(written); };
    }
};

}  // namespace

TEST_F(TransportTest, SearchRunsThroughAll255Interfaces) {
    EXPECT_FALSE(link.HidOpenDevice(true));
    EXPECT_EQ(backend.enumerated, 255);
    EXPECT_FALSE(link.IsOpen());

    backend.enumerated = 0;
    backend.slots[254] = {kController};
    EXPECT_TRUE(link.HidOpenDevice(true));
    EXPECT_EQ(backend.enumerated, 255);
    EXPECT_TRUE(link.IsOpen());
    EXPECT_EQ(link.Caps().outputReportByteLength, 9);
}

TEST_F(TransportTest, OtherDevicesAreOpenedInspectedAndClosed) {
    backend.slots[3] = {{0x1234, kVantorProductId}};
    backend.slots[7] = {{kVantorVendorId, 0x9999}};
    backend.slots[9] = {kController};
    backend.slots[12] = {kController};  // a second controller is never looked at
    EXPECT_TRUE(link.HidOpenDevice(true));
    EXPECT_EQ(backend.opened, 3);
    EXPECT_EQ(backend.closed, 2);
    EXPECT_EQ(backend.enumerated, 10);
}

TEST_F(TransportTest, NoSearchNoChange) {
    backend.slots[0] = {kController};
    ASSERT_TRUE(link.HidOpenDevice(true));
    EXPECT_FALSE(link.HidOpenDevice(false));
    EXPECT_TRUE(link.IsOpen());
}

TEST_F(TransportTest, AFailedWriteClosesTheHandleAndIsALoss) {
    backend.slots[0] = {kController, /*failWrites=*/true};
    ASSERT_TRUE(link.HidOpenDevice(true));
    ListenForLoss();
    const std::uint8_t report[4] = {0, 0x87, 0, 0};

    EXPECT_EQ(link.HidWriteReport(report, 4), 1);
    EXPECT_EQ(backend.writes, 1);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(losses, 1);

    EXPECT_EQ(link.HidWriteReport(report, 4), 1);
    EXPECT_EQ(backend.writes, 1);  // the device was not touched
    InputReport input;
    EXPECT_EQ(link.HidReadReport(input, 1'000), HidReadResult::Failed);
    link.WaitClosed();
    EXPECT_EQ(backend.closed, 1);
    EXPECT_EQ(losses, 1) << "told once";
}

// The I/O thread reads the reports as they come; they are taken oldest
// first, and those read before the device went are still handed out.
TEST_F(TransportTest, ReportsAreReadAheadAndALostDeviceIsToldOnce) {
    InputReport input = {9, 9, 9, 9};
    EXPECT_EQ(link.HidReadReport(input, 0), HidReadResult::Failed);
    EXPECT_EQ(input, (InputReport{9, 9, 9, 9}));  // no handle: unchanged

    backend.slots[0] = {kController};
    ASSERT_TRUE(link.HidOpenDevice(true));
    ListenForLoss();
    EXPECT_EQ(link.HidReadReport(input, 0), HidReadResult::NoReport);
    scripted.Push(4, true);
    scripted.InterruptNextRead();  // a signal: read again, nothing lost
    scripted.Push(3);
    scripted.FailNextRead();
    ASSERT_TRUE(WaitForLoss());
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(scripted.Interruptions(), 1);
    EXPECT_EQ(link.HidReadReport(input, 0), HidReadResult::Report);
    EXPECT_EQ(input, (InputReport{0, 4, 1, 0}));
    EXPECT_EQ(link.TakeInputs(), (std::vector<InputReport>{{0, 3, 0, 0}}));
    EXPECT_EQ(link.HidReadReport(input, 1'000), HidReadResult::Failed);
    EXPECT_EQ(losses, 1);
}

// The input listener hears of a report that differs from the one before
// it, not of its repeats; a new connection's first report is always news.
TEST_F(TransportTest, TheInputListenerIsToldOfChangesOnly) {
    std::atomic<int> told{0};
    link.SetInputListener([&] { ++told; });
    backend.slots[0] = {kController};
    struct Step {
        const char* what;
        int selector;
        bool press;
        int told;
    };
    const Step steps[] = {
        {"the first report", 5, false, 1}, {"a repeat", 5, false, 1},   {"a turn", 4, false, 2},
        {"a press", 4, true, 3},           {"held", 4, true, 3},        {"released", 4, false, 4},
    };
    for (const bool reconnected : {false, true}) {
        ASSERT_TRUE(link.HidOpenDevice(true));
        told = 0;
        for (const Step& step : steps) {
            scripted.Push(step.selector, step.press);
            ASSERT_TRUE(scripted.WaitTaken());
            EXPECT_EQ(told, step.told) << step.what << (reconnected ? ", reconnected" : "");
        }
        link.Close();
        link.WaitClosed();
    }
    link.SetInputListener({});
}

// A Close is the user's: no loss is told, even when the device fails after.
TEST_F(TransportTest, ACloseIsNoLoss) {
    backend.slots[0] = {kController};
    ASSERT_TRUE(link.HidOpenDevice(true));
    ListenForLoss();
    link.Close();
    scripted.FailNextRead();
    link.WaitClosed();
    EXPECT_EQ(losses, 0);
}

// The queued writes go out in their order, carried by the I/O thread; a
// direct write sends those still queued first, even while the I/O thread
// is held up in a read.
TEST_F(TransportTest, QueuedWritesKeepTheirOrderAndADirectWriteSendsThemFirst) {
    backend.slots[0] = {kController};
    ASSERT_TRUE(link.HidOpenDevice(true));
    Completion first;
    const std::uint8_t a[4] = {0, 0x87, 0, 0};
    link.QueueWrite(a, 4, first.Done());
    EXPECT_TRUE(first.promise.get_future().get());
    EXPECT_EQ(backend.Written(), (std::vector<int>{0x87}));

    scripted.Hold();
    ASSERT_TRUE(scripted.WaitUntilHeld());
    std::vector<int> done;
    const std::uint8_t b[4] = {0, 0xF0, 0, 0}, c[4] = {0, 0x80, 0xCC, 1}, d[4] = {0, 0x84, 0, 0};
    link.QueueWrite(b, 4, [&](bool written, auto) { done.push_back(written ? 0xF0 : -1); });
    link.QueueWrite(c, 4, [&](bool written, auto) { done.push_back(written ? 0x80 : -1); });
    EXPECT_EQ(backend.Written().size(), 1u) << "queued while the I/O thread reads";
    EXPECT_EQ(link.HidWriteReport(d, 4), 0);
    EXPECT_EQ(backend.Written(), (std::vector<int>{0x87, 0xF0, 0x80, 0x84}));
    EXPECT_EQ(done, (std::vector<int>{0xF0, 0x80}));
    scripted.Release();
}

TEST_F(TransportTest, AQueuedWriteWithoutAControllerIsDroppedAndSaidSo) {
    Completion dropped;
    const std::uint8_t report[4] = {0, 0x87, 0, 0};
    link.QueueWrite(report, 4, dropped.Done());
    EXPECT_FALSE(dropped.promise.get_future().get());
    EXPECT_EQ(backend.writes, 0);
}

TEST_F(TransportTest, WritesAreWholeReportsOfTheDeclaredLength) {
    backend.slots[0] = {kController};
    ASSERT_TRUE(link.HidOpenDevice(true));
    const std::uint8_t report[4] = {7, 0x80, 0xCC, 0x05};  // a stray report id is made 0
    EXPECT_EQ(link.HidWriteReport(report, 4), 0);
    EXPECT_EQ(link.LastOutputReport(), (std::vector<std::uint8_t>{0, 0x80, 0xCC, 0x05, 0, 0, 0, 0, 0}));
}

TEST_F(TransportTest, AControllerHeldElsewhereIsReportedWithItsHolder) {
    backend.slots[2] = {kController, false, 4242};
    EXPECT_FALSE(link.HidOpenDevice(true));
    EXPECT_EQ(link.BusyPid(), 4242);
    EXPECT_FALSE(link.IsOpen());

    backend.slots[2].busyPid = 0;  // the other program let it go
    EXPECT_TRUE(link.HidOpenDevice(true));
    EXPECT_EQ(link.BusyPid(), 0);
}

// An image that is not whole is never padded and sent: nothing is written.
TEST_F(TransportTest, DownloadRefusesAnImageThatIsNotWhole) {
    backend.slots[0] = {kController};
    ASSERT_TRUE(link.HidOpenDevice(true));
    std::vector<std::uint8_t> tooMany(kImageSize, 0);
    tooMany[kImageCountByte] = kImageSlots + 1;
    const std::vector<std::vector<std::uint8_t>> images = {{}, {1, 2, 3}, std::vector<std::uint8_t>(481, 0), tooMany};
    for (const auto& image : images) {
        EXPECT_EQ(DownloadImage(link, image, 0, nullptr), DownloadResult::Refused) << image.size() << " bytes";
    }
    EXPECT_EQ(backend.writes, 0);
}
