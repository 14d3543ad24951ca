/*
 * Checks how bytes move between a simulated device and the host's FT_ calls. In one direction Push
 * fills the device's bounded receive queue, which FT_Read drains, waiting for missing bytes until
 * its time-out if one is set; in the other FT_Write hands bytes to an observer or, without one, to
 * a store that TakeWritten empties. The tests share the fixture's open handle and device, and use
 * a second thread where a call is expected to block until the other side acts.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <numeric>
#include <vector>

#include "SimBusFixture.h"
#include "os/AutoResetEvent.h"

using d2xx::sim::SimDevice;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

class SimBusTransfer : public SimBusWithDevice {
protected:

    // Values go up by one from `first` and wrap after 255, so Counting(3, 100) is 100, 101, 102,
    // and misplaced or repeated bytes show up in a comparison.
    static std::vector<uint8_t> Counting(std::size_t size, uint8_t first = 0) {
        std::vector<uint8_t> bytes(size);
        std::iota(bytes.begin(), bytes.end(), first);
        return bytes;
    }

};

TEST_F(SimBusTransfer, ReadWithNothingQueuedTimesOut) {
    ASSERT_EQ(FT_SetTimeouts(handle, 50, 50), FT_OK);
    uint8_t buffer[100];
    // Starts at a value the read cannot produce, so the 0 below proves that the call wrote the
    // count even though it timed out.
    DWORD got = 1234;
    const auto start = steady_clock::now();
    EXPECT_EQ(FT_Read(handle, buffer, sizeof buffer, &got), FT_OK);
    // Slightly under the 50 ms set above, to allow for timer rounding; there is no upper bound, so
    // a slow machine does not fail the test.
    EXPECT_GE(steady_clock::now() - start, milliseconds(45));
    EXPECT_EQ(got, 0u);
}

TEST_F(SimBusTransfer, ReadReturnsWhatArrivedByTheTimeoutAndNeverMore) {
    ASSERT_EQ(FT_SetTimeouts(handle, 50, 50), FT_OK);
    const std::vector<uint8_t> sent = Counting(100);
    ASSERT_EQ(device->Push(sent.data(), 10), 10u);

    // The filler 0xee is above the highest value sent, 99, so finding it just past the bytes read
    // proves that the read stopped there.
    std::vector<uint8_t> buffer(200, 0xee);
    DWORD got = 0;
    ASSERT_EQ(FT_Read(handle, buffer.data(), 100, &got), FT_OK);
    ASSERT_EQ(got, 10u);
    EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + 10, buffer.begin()));
    EXPECT_EQ(buffer[10], 0xee);

    // These are the values 10 to 99. The next read takes 30 of the 90, which leaves 60 queued, and
    // the last read puts those behind the first 30 in the buffer.
    ASSERT_EQ(device->Push(sent.data() + 10, 90), 90u);
    ASSERT_EQ(FT_Read(handle, buffer.data(), 30, &got), FT_OK);
    EXPECT_EQ(got, 30u);
    EXPECT_EQ(buffer[30], 0xee) << "a read copies no more than asked";
    DWORD queued = 0;
    ASSERT_EQ(FT_GetQueueStatus(handle, &queued), FT_OK);
    EXPECT_EQ(queued, 60u);
    ASSERT_EQ(FT_Read(handle, buffer.data() + 30, 60, &got), FT_OK);
    EXPECT_TRUE(std::equal(sent.begin() + 10, sent.end(), buffer.begin()));
}

TEST_F(SimBusTransfer, ReadWithoutTimeoutWaitsForEveryByte) {
    const std::vector<uint8_t> sent = Counting(8);
    ASSERT_EQ(device->Push(sent.data(), 3), 3u);
    std::vector<uint8_t> buffer(8);
    auto read = std::async(std::launch::async, [&] {
        DWORD got = 0;
        const FT_STATUS status = FT_Read(handle, buffer.data(), 8, &got);
        return std::make_pair(status, got);
    });
    // The queue empties only once the reader has taken the first 3 bytes, so the second push
    // reaches a read that has begun and still lacks 5.
    ASSERT_TRUE(Eventually([&] { return device->QueuedBytes() == 0; }));
    ASSERT_EQ(device->Push(sent.data() + 3, 5), 5u);
    ASSERT_EQ(read.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(read.get(), std::make_pair(FT_STATUS{FT_OK}, DWORD{8}));
    EXPECT_EQ(buffer, sent);
}

TEST_F(SimBusTransfer, WriteHandsEveryByteToTheSink) {
    // Not const: FT_Write takes its buffer as the vendor declares it.
    std::vector<uint8_t> first = Counting(5);
    std::vector<uint8_t> second = Counting(3, 100);
    DWORD put = 99;
    // An empty write succeeds even with a null buffer, and it still sets the count, here from 99
    // to 0.
    ASSERT_EQ(FT_Write(handle, nullptr, 0, &put), FT_OK);
    EXPECT_EQ(put, 0u);
    ASSERT_EQ(FT_Write(handle, first.data(), 5, &put), FT_OK);
    EXPECT_EQ(put, 5u);
    ASSERT_EQ(FT_Write(handle, second.data(), 3, &put), FT_OK);
    std::vector<uint8_t> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(device->TakeWritten(), expected);
    EXPECT_TRUE(device->TakeWritten().empty());
}

TEST_F(SimBusTransfer, AWriteObserverHearsEachWriteBeforeItReturnsInsteadOfTakeWritten) {
    std::vector<uint8_t> heard;
    std::vector<std::size_t> writes;
    // The lambda fills the test's local vectors, which are read without a lock; that relies on the
    // observer having run by the time FT_Write returns.
    device->OnWrite([&](const uint8_t* data, std::size_t size) {
        heard.insert(heard.end(), data, data + size);
        writes.push_back(size);
    });
    std::vector<uint8_t> first = Counting(5);
    std::vector<uint8_t> second = Counting(3, 100);
    DWORD put = 0;
    ASSERT_EQ(FT_Write(handle, first.data(), 5, &put), FT_OK);
    EXPECT_EQ(heard, first) << "heard before FT_Write returned";
    ASSERT_EQ(FT_Write(handle, second.data(), 3, &put), FT_OK);
    std::vector<uint8_t> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(writes, (std::vector<std::size_t>{5, 3}));
    EXPECT_TRUE(device->TakeWritten().empty());

    // An empty function removes the observer, and with it the references to the local vectors;
    // later writes collect for TakeWritten again.
    device->OnWrite({});
    ASSERT_EQ(FT_Write(handle, first.data(), 5, &put), FT_OK);
    EXPECT_EQ(device->TakeWritten(), first);
}

TEST_F(SimBusTransfer, WriteLimitWaitsOutTheWriteTimeout) {
    ASSERT_EQ(FT_SetTimeouts(handle, 1000, 50), FT_OK);
    // The limit holds for each write call, not for their sum: of 10 bytes 4 go through, and the
    // next write of 3 still passes whole. A write cut short returns FT_OK, so just the count
    // tells, and the sink ends up with the bytes 0 to 6.
    device->SetWriteLimit(4);
    std::vector<uint8_t> bytes = Counting(10);
    DWORD put = 0;
    const auto start = steady_clock::now();
    ASSERT_EQ(FT_Write(handle, bytes.data(), 10, &put), FT_OK);
    EXPECT_GE(steady_clock::now() - start, milliseconds(45));
    EXPECT_EQ(put, 4u);
    ASSERT_EQ(FT_Write(handle, bytes.data() + 4, 3, &put), FT_OK);
    EXPECT_EQ(put, 3u);
    EXPECT_EQ(device->TakeWritten(), Counting(7));

    device->SetWriteLimit(std::nullopt);
    ASSERT_EQ(FT_Write(handle, bytes.data(), 10, &put), FT_OK);
    EXPECT_EQ(put, 10u);
}

TEST_F(SimBusTransfer, PushSignalsTheRegisteredEvent) {
    os::AutoResetEvent event;
    const uint8_t byte = 0x42;

    ASSERT_EQ(FT_SetEventNotification(handle, FT_EVENT_MODEM_STATUS, event.Handle()), FT_OK);
    ASSERT_EQ(device->Push(&byte, 1), 1u);
    EXPECT_FALSE(event.Wait(0)) << "signalled without FT_EVENT_RXCHAR";

    ASSERT_EQ(FT_SetEventNotification(handle, FT_EVENT_RXCHAR | FT_EVENT_MODEM_STATUS,
                                      event.Handle()),
              FT_OK);
    ASSERT_EQ(device->Push(&byte, 1), 1u);
    EXPECT_TRUE(event.Wait(5000));
    // The successful wait above consumed the signal, as the event resets itself, so a signal seen
    // now could come only from this empty push.
    EXPECT_EQ(device->Push(&byte, 0), 0u);
    EXPECT_FALSE(event.Wait(0)) << "signalled though nothing was added";

    ASSERT_EQ(FT_Close(handle), FT_OK);
    // With no handle open the device still accepts the byte, so the missing signal is due to the
    // close and not to a refused push.
    ASSERT_EQ(device->Push(&byte, 1), 1u);
    EXPECT_FALSE(event.Wait(0)) << "signalled after FT_Close";
    handle = Open("FT4QKZ9A");
    ASSERT_EQ(device->Push(&byte, 1), 1u);
    EXPECT_FALSE(event.Wait(0)) << "a new handle starts without notification";
}

TEST_F(SimBusTransfer, ResetDevicePurgesTheReceiveQueue) {
    const std::vector<uint8_t> bytes = Counting(100);
    ASSERT_EQ(device->Push(bytes.data(), bytes.size()), 100u);
    ASSERT_EQ(FT_ResetDevice(handle), FT_OK);
    DWORD queued = 1;
    ASSERT_EQ(FT_GetQueueStatus(handle, &queued), FT_OK);
    EXPECT_EQ(queued, 0u);
}

TEST_F(SimBusTransfer, PushWaitsForRoomInAFullQueue) {
    device->SetQueueCapacity(16);
    const std::vector<uint8_t> bytes = Counting(64);
    // Of 20 bytes 16 fit, and the last 4 are given up after 20 ms; the push below therefore
    // resumes at byte 16.
    EXPECT_EQ(device->Push(bytes.data(), 20, milliseconds(20)), 16u) << "time-out at a full queue";

    // The queue is still full here and these 48 bytes are three times its capacity, so this push
    // can finish only while the loop below makes room, 8 bytes at a time.
    auto push = std::async(std::launch::async,
                           [&] { return device->Push(bytes.data() + 16, 48); });
    std::vector<uint8_t> received(64);
    DWORD total = 0;
    while (total < 64) {
        DWORD got = 0;
        ASSERT_EQ(FT_Read(handle, received.data() + total, 8, &got), FT_OK);
        total += got;
    }
    ASSERT_EQ(push.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(push.get(), 48u);
    EXPECT_EQ(received, bytes);
}

// A read's copy runs outside the device's lock; a capacity change that comes meanwhile waits for
// its end. Here no source runs and no push is under way to wake the device's side for another
// reason, so the change must be woken by the copy's end itself.
TEST_F(SimBusTransfer, ACapacityChangeWaitingForAReadsCopyGoesOnAtItsEnd) {
    // 8 MiB read in blocks of 256 KiB takes at least 32 reads with long copies, which gives the
    // capacity changes many chances to arrive during one.
    constexpr std::size_t kQueue = 8u << 20;
    constexpr DWORD kRead = 256u << 10;
    device->SetQueueCapacity(kQueue);
    const std::vector<uint8_t> bytes = Counting(kQueue);
    ASSERT_EQ(device->Push(bytes.data(), bytes.size()), kQueue);

    std::atomic<bool> reading{true};
    auto reader = std::async(std::launch::async, [&] {
        std::vector<uint8_t> block(kRead);
        for (std::size_t total = 0; total < kQueue;) {
            DWORD got = 0;
            // A failed read leaves the loop too, so that `reading` is cleared in either case and
            // the loop below ends.
            if (FT_Read(handle, block.data(), kRead, &got) != FT_OK) break;
            total += got;
        }
        reading.store(false);
    });
    do {
        // The capacity stays the same, so the queued bytes still fit. The future's destructor
        // waits for its thread, so changes never overlap, and a stuck one must be woken before
        // FAIL leaves this scope.
        auto change = std::async(std::launch::async, [&] { device->SetQueueCapacity(kQueue); });
        if (change.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            device->Replug();  // wakes the device's side, so that the test fails instead of hanging
            FAIL() << "a capacity change waited past the read's copy";
        }
    } while (reading.load());
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

}  // namespace
