#include "device/controllerlink.h"

#include "device/reports.h"
#include "model/downloadimage.h"

#include <gtest/gtest.h>

#include <map>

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
    int writes = 0;
    int reads = 0;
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
    bool Write(const std::uint8_t*, std::size_t length) override {
        ++m_backend.writes;
        EXPECT_EQ(length, 9u);
        return !m_slot.failWrites;
    }
    HidReadResult Read(std::uint8_t* report, std::size_t, int) override {
        ++m_backend.reads;
        report[1] = 4;
        report[2] = 1;
        return HidReadResult::Report;
    }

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
    FakeBackend backend;
    CControllerLink link{&backend};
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

TEST_F(TransportTest, AFailedWriteClosesTheHandle) {
    backend.slots[0] = {kController, /*failWrites=*/true};
    ASSERT_TRUE(link.HidOpenDevice(true));
    const std::uint8_t report[4] = {0, 0x87, 0, 0};

    EXPECT_EQ(link.HidWriteReport(report, 4), 1);
    EXPECT_EQ(backend.writes, 1);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(backend.closed, 1);

    EXPECT_EQ(link.HidWriteReport(report, 4), 1);
    EXPECT_EQ(backend.writes, 1);  // the device was not touched
    InputReport input;
    EXPECT_EQ(link.HidReadReport(input, kUiReadTimeoutMs), HidReadResult::Failed);
    EXPECT_EQ(backend.reads, 0);
}

TEST_F(TransportTest, ReadReturnsTheFirstBytes) {
    InputReport input = {9, 9, 9, 9};
    EXPECT_EQ(link.HidReadReport(input, kUiReadTimeoutMs), HidReadResult::Failed);
    EXPECT_EQ(input, (InputReport{9, 9, 9, 9}));  // no handle: unchanged

    backend.slots[0] = {kController};
    ASSERT_TRUE(link.HidOpenDevice(true));
    EXPECT_EQ(link.HidReadReport(input, kUiReadTimeoutMs), HidReadResult::Report);
    EXPECT_EQ(input, (InputReport{0, 4, 1, 0}));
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
