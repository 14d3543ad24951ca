/*
 * Checks how faults injected into the simulated bus change the D2XX calls that follow. Each test
 * gets an opened device from the fixture, queues faults for chosen functions, makes FT_ calls and
 * compares statuses, output arguments and the device's queues. Faults wait in the shared bus until
 * matching calls use them up or ClearFaults drops them, so the order of injections and calls
 * decides which call is hit. The fixture's own FT_Close must succeed at the end, so a test may
 * leave neither a Close fault waiting nor the handle closed.
 */
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "SimBusFixture.h"

using d2xx::sim::Fault;
using d2xx::sim::Fn;
using d2xx::sim::SimDevice;

namespace {

class SimBusFault : public SimBusWithDevice {
protected:

    // The statuses of `calls` FT_GetQueueStatus calls, as a string of digits.
    std::string QueueStatusRun(int calls) const {
        std::string statuses;
        for (int i = 0; i < calls; ++i) {
            DWORD queued = 0;
            // The digit's position is the call's number only while statuses stay below 10: FT_OK
            // adds 0, FT_IO_ERROR 4 and FT_INSUFFICIENT_RESOURCES 5, but FT_OTHER_ERROR would add
            // two digits, 18.
            statuses += std::to_string(FT_GetQueueStatus(handle, &queued));
        }
        return statuses;
    }

};

TEST_F(SimBusFault, SkipAndCountChooseTheCallsHit) {
    struct Case {
        unsigned skip;
        unsigned count;
        const char* statuses;
    };
    // Skip 1 with count 2 lets the first call pass, fails the second and third and lets the rest
    // pass, hence 04400. A count of 0 means no limit: all five calls fail.
    for (const Case& c : {Case{0, 1, "40000"}, Case{2, 1, "00400"}, Case{1, 2, "04400"},
                          Case{0, 0, "44444"}}) {
        bus.InjectFault(Fn::GetQueueStatus, Fault{FT_IO_ERROR}, c.skip, c.count);
        EXPECT_EQ(QueueStatusRun(5), c.statuses) << "skip " << c.skip << " count " << c.count;
        // The unlimited fault ends only here; if it survived, the single call below would answer
        // 4.
        bus.ClearFaults();
        EXPECT_EQ(QueueStatusRun(1), "0");
    }
}

TEST_F(SimBusFault, FaultsOnOneFunctionQueueUp) {
    // The second fault's skip and count start once the first is used up. Call 1 passes through the
    // first's skip, call 2 gets its 4, calls 3 and 4 get the second's 5, and call 5 finds the
    // queue empty. Were both counted at once, call 1 would already answer 5.
    bus.InjectFault(Fn::GetQueueStatus, Fault{FT_IO_ERROR}, 1, 1);
    bus.InjectFault(Fn::GetQueueStatus, Fault{FT_INSUFFICIENT_RESOURCES}, 0, 2);
    bus.InjectFault(Fn::Read, Fault{FT_OTHER_ERROR});
    EXPECT_EQ(QueueStatusRun(5), "04550");
    // The other function's fault waited in a queue of its own.
    uint8_t byte = 0;
    DWORD got = 0;
    EXPECT_EQ(FT_Read(handle, &byte, 1, &got), FT_OTHER_ERROR);
}

TEST_F(SimBusFault, AFailedCallHasNoEffect) {
    const uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(device->Push(bytes, sizeof bytes), sizeof bytes);
    bus.InjectFault(Fn::Read, Fault{FT_IO_ERROR});
    uint8_t buffer[10] = {};
    // 77 is a marker no read of 10 bytes could report, so finding it again shows that the failed
    // call left the output count alone.
    DWORD got = 77;
    EXPECT_EQ(FT_Read(handle, buffer, sizeof buffer, &got), FT_IO_ERROR);
    EXPECT_EQ(got, 77u);
    EXPECT_EQ(device->QueuedBytes(), sizeof bytes);

    // The fault is used up by this one call. The handle stays open, and TearDown's FT_Close then
    // succeeds on it.
    bus.InjectFault(Fn::Close, Fault{FT_IO_ERROR});
    EXPECT_EQ(FT_Close(handle), FT_IO_ERROR);
    EXPECT_TRUE(device->IsOpen());

    // The serial number names an attached, unopened device, so the failure below comes from the
    // fault and not from a missing device. The one open handle counted afterwards is the
    // fixture's.
    bus.Attach({"SECOND"});
    bus.InjectFault(Fn::OpenEx, Fault{FT_DEVICE_NOT_OPENED});
    FT_HANDLE second = nullptr;
    EXPECT_EQ(FT_OpenEx(const_cast<char*>("SECOND"), FT_OPEN_BY_SERIAL_NUMBER, &second),
              FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(bus.OpenHandleCount(), 1u);

    // Failed calls are journaled too, with the injected status. The journal also holds the
    // fixture's opening call, so the entries are taken from the end; the size check keeps the
    // subtraction from wrapping below zero.
    const auto journal = bus.Journal();
    ASSERT_GE(journal.size(), 3u);
    EXPECT_EQ(journal[journal.size() - 3].ToString(), "FT_Read(h1, 10) = 4");
    EXPECT_EQ(journal[journal.size() - 2].ToString(), "FT_Close(h1) = 4");
    EXPECT_EQ(journal.back().ToString(), "FT_OpenEx(\"SECOND\", 1) = 3");
}

TEST_F(SimBusFault, MaxBytesShortensTransfers) {
    std::vector<uint8_t> bytes(100);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(device->Push(bytes.data(), bytes.size()), bytes.size());

    // A cap with FT_OK shortens the transfer without failing it. The 90 bytes beyond the cap stay
    // queued, and the second read fetches them, so the buffer ends up equal to the whole pattern.
    bus.InjectFault(Fn::Read, Fault{FT_OK, 10});
    std::vector<uint8_t> buffer(100);
    DWORD got = 0;
    ASSERT_EQ(FT_Read(handle, buffer.data(), 100, &got), FT_OK);
    EXPECT_EQ(got, 10u);
    ASSERT_EQ(FT_Read(handle, buffer.data() + 10, 90, &got), FT_OK);
    EXPECT_EQ(got, 90u);
    EXPECT_EQ(buffer, bytes);

    // The caller learns of the short write only from the count, as the status is still FT_OK. The
    // device receives the first 3 bytes and no others.
    bus.InjectFault(Fn::Write, Fault{FT_OK, 3});
    DWORD put = 0;
    ASSERT_EQ(FT_Write(handle, bytes.data(), 100, &put), FT_OK);
    EXPECT_EQ(put, 3u);
    EXPECT_EQ(device->TakeWritten(), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 3));
}

TEST_F(SimBusFault, AnotherSerialNumberAnswersTheDeviceQuery) {
    bus.InjectFault(Fn::GetDeviceInfo, Fault{FT_OK, {}, "FT9OTHER"});
    FT_DEVICE type = 0;
    DWORD id = 0;
    char serial[16] = {};
    char description[64] = {};
    ASSERT_EQ(FT_GetDeviceInfo(handle, &type, &id, serial, description, nullptr), FT_OK);
    EXPECT_STREQ(serial, "FT9OTHER");
    EXPECT_EQ(type, FT_DEVICE_232H) << "the rest of the answer is the device's";
    EXPECT_STREQ(description, "Single RS232-HS");
    ASSERT_EQ(FT_GetDeviceInfo(handle, &type, &id, serial, description, nullptr), FT_OK);
    EXPECT_STREQ(serial, "FT4QKZ9A") << "the fault hit one call";
}

TEST_F(SimBusFault, ADelayedCallWaitsFirstThenActsAsUsual) {
    constexpr std::chrono::milliseconds kDelay(30);
    // Times any call and hands back its status. Only the lower bound is checked, since a busy
    // machine may stretch a 30 ms wait by any amount.
    const auto delayed = [&](const auto& call) {
        const auto began = std::chrono::steady_clock::now();
        const FT_STATUS status = call();
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), kDelay.count()) << "ms";
        return status;
    };
    const uint8_t bytes[4] = {1, 2, 3, 4};
    ASSERT_EQ(device->Push(bytes, sizeof bytes), sizeof bytes);
    bus.InjectFault(Fn::GetQueueStatus, Fault{FT_OK, {}, {}, kDelay});
    bus.InjectFault(Fn::Read, Fault{FT_OK, {}, {}, kDelay});
    // Queued behind the previous Read fault, so the first read is delayed and succeeds, and the
    // second is delayed and fails.
    bus.InjectFault(Fn::Read, Fault{FT_IO_ERROR, {}, {}, kDelay});

    DWORD queued = 0;
    EXPECT_EQ(delayed([&] { return FT_GetQueueStatus(handle, &queued); }), FT_OK);
    EXPECT_EQ(queued, sizeof bytes);

    uint8_t buffer[4] = {};
    DWORD got = 0;
    EXPECT_EQ(delayed([&] { return FT_Read(handle, buffer, sizeof buffer, &got); }), FT_OK);
    EXPECT_EQ(got, sizeof bytes);
    EXPECT_EQ(std::memcmp(buffer, bytes, sizeof bytes), 0);

    // A delayed failure still has no effect.
    ASSERT_EQ(device->Push(bytes, sizeof bytes), sizeof bytes);
    // The successful read set this to 4, so the marker is put back before the failing one.
    got = 77;
    EXPECT_EQ(delayed([&] { return FT_Read(handle, buffer, sizeof buffer, &got); }), FT_IO_ERROR);
    EXPECT_EQ(got, 77u);
    EXPECT_EQ(device->QueuedBytes(), sizeof bytes);
}

}  // namespace
