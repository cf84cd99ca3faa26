#include "device/devicelock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "childprocess.h"
#include "tempdir.h"

namespace {

// An ordinary file stands in for a controller's hidraw node.
class DeviceLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.Path().empty());
        std::ofstream(node) << "node";
    }

    TempDir temp;
    std::string node = (temp / "hidraw0").string();
};

}  // namespace

TEST_F(DeviceLockTest, OneHolderAtATimeAndReleasedWhenDestroyed) {
    DeviceLockAttempt first = CDeviceLock::Take(node);
    ASSERT_TRUE(first.lock);
    EXPECT_EQ(first.busyPid, 0);

    // Another open of the same file, even in this process, is refused and
    // learns who holds it.
    const DeviceLockAttempt second = CDeviceLock::Take(node);
    EXPECT_FALSE(second.lock);
    EXPECT_EQ(second.busyPid, getpid());
    EXPECT_TRUE(second.error.empty());

    first.lock.reset();
    const DeviceLockAttempt next = CDeviceLock::Take(node);
    EXPECT_TRUE(next.lock);
    EXPECT_EQ(next.busyPid, 0);
}

TEST_F(DeviceLockTest, HeldByAnotherProgramNamesItsProcess) {
    // flock(1) takes the lock in its own process, then runs a shell that
    // prints that process's id and waits for its input to end.
    ChildProcess holder({"/usr/bin/flock", "--exclusive", node, "/usr/bin/sh", "-c", "echo $PPID; cat"});
    const std::optional<std::string> pid = holder.ReadLine(5'000);
    ASSERT_TRUE(pid);

    const DeviceLockAttempt attempt = CDeviceLock::Take(node);
    EXPECT_FALSE(attempt.lock);
    EXPECT_EQ(attempt.busyPid, std::stoi(*pid));
}

TEST_F(DeviceLockTest, AFileThatCannotBeOpenedIsAnErrorNotBusy) {
    const std::string missing = (temp / "hidraw9").string();
    const DeviceLockAttempt attempt = CDeviceLock::Take(missing);
    EXPECT_FALSE(attempt.lock);
    EXPECT_EQ(attempt.busyPid, 0);
    EXPECT_NE(attempt.error.find(missing), std::string::npos) << attempt.error;
}
