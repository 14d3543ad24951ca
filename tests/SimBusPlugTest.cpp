/*
 * Exercises unplugging, replugging and detaching a simulated device while a handle to it is open.
 * The tests attach a device, open it by serial number, pull it, then look from both sides: through
 * the FT_ calls on the handle and through the device and bus objects. A pulled device leaves the
 * device list at once, but its handle stays counted as open, refusing other calls, until FT_Close
 * releases it.
 */
#include <future>
#include <string>
#include <vector>

#include "SimBusFixture.h"
#include "support/HandleCalls.h"

using d2xx::sim::SimDevice;

namespace {

class SimBusPlug : public SimBusTest {
protected:
    // A failed call marks the test as failed but does not end it; the count returned is then 0
    // unless the call wrote something else.
    static DWORD Listed() {
        DWORD count = 0;
        EXPECT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
        return count;
    }

    // Every call but FT_Close fails on a dead handle.
    static void ExpectDead(FT_HANDLE handle) {
        fpdtest::ExpectEveryCallRefused(d2xx::ActiveBackend(), handle, FT_IO_ERROR);
    }
};

TEST_F(SimBusPlug, UnplugKillsTheHandleUntilItIsClosed) {
    SimDevice device = bus.Attach({"FT4QKZ9A"});
    const FT_HANDLE handle = Open("FT4QKZ9A");
    const uint8_t bytes[10] = {};
    // Queued before the unplug, so that the count of 0 afterwards shows that the unplug dropped
    // these ten bytes.
    ASSERT_EQ(device.Push(bytes, sizeof bytes), sizeof bytes);

    device.Unplug();
    EXPECT_FALSE(device.IsPlugged());
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(device.QueuedBytes(), 0u);
    EXPECT_EQ(device.Push(bytes, sizeof bytes), 0u);
    ExpectDead(handle);
    EXPECT_EQ(Listed(), 0u);
    FT_HANDLE other = nullptr;
    EXPECT_EQ(FT_OpenEx(const_cast<char*>("FT4QKZ9A"), FT_OPEN_BY_SERIAL_NUMBER, &other),
              FT_DEVICE_NOT_FOUND);

    EXPECT_EQ(bus.OpenHandleCount(), 1u);
    EXPECT_EQ(FT_Close(handle), FT_OK);
    EXPECT_EQ(bus.OpenHandleCount(), 0u);
    // The status tells the two states apart: a dead handle is still known and gives FT_IO_ERROR, a
    // closed one is unknown.
    EXPECT_EQ(FT_Close(handle), FT_INVALID_HANDLE);
}

TEST_F(SimBusPlug, ReplugListsItAgainButTheOldHandleStaysDead) {
    SimDevice device = bus.Attach({"FT4QKZ9A"});
    const FT_HANDLE old = Open("FT4QKZ9A");
    device.Unplug();
    device.Replug();
    EXPECT_TRUE(device.IsPlugged());
    EXPECT_EQ(Listed(), 1u);
    ExpectDead(old);

    const FT_HANDLE fresh = Open("FT4QKZ9A");
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    const uint8_t byte = 7;
    ASSERT_EQ(device.Push(&byte, 1), 1u);
    DWORD queued = 0;
    EXPECT_EQ(FT_GetQueueStatus(fresh, &queued), FT_OK);
    EXPECT_EQ(queued, 1u);
    // Checked again now that the same device is open and holds a byte: the new handle must not
    // revive the old one.
    ExpectDead(old);
    EXPECT_EQ(FT_Close(old), FT_OK);
    EXPECT_TRUE(device.IsOpen()) << "closing the dead handle must not close the new one";
    EXPECT_EQ(FT_Close(fresh), FT_OK);
}

TEST_F(SimBusPlug, UnplugEndsABlockedRead) {
    SimDevice device = bus.Attach({"FT4QKZ9A"});
    const FT_HANDLE handle = Open("FT4QKZ9A");
    auto read = std::async(std::launch::async, [&] {
        uint8_t buffer[16];
        DWORD got = 0;
        return FT_Read(handle, buffer, sizeof buffer, &got);
    });
    // Not yet done: without a read time-out it waits for all 16 bytes.
    EXPECT_EQ(read.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    device.Unplug();
    ASSERT_EQ(read.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(read.get(), FT_IO_ERROR);
    EXPECT_EQ(FT_Close(handle), FT_OK);
}

TEST_F(SimBusPlug, DetachIsForGood) {
    SimDevice device = bus.Attach({"FT4QKZ9A"});
    // This second device stays plugged in, so the list must hold exactly 1 entry after the detach,
    // not 0.
    bus.Attach({"FT4QKZ9B"});
    const FT_HANDLE handle = Open("FT4QKZ9A");
    bus.Detach(device);
    device.Replug();
    EXPECT_FALSE(device.IsPlugged());
    ExpectDead(handle);
    EXPECT_EQ(Listed(), 1u);
    FT_HANDLE other = nullptr;
    EXPECT_EQ(FT_OpenEx(const_cast<char*>("FT4QKZ9A"), FT_OPEN_BY_SERIAL_NUMBER, &other),
              FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(FT_Close(handle), FT_OK);
}

}  // namespace
