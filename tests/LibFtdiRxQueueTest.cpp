// The libftdi backend's receive queue, driven directly: packets in, payload out, its bound, its
// event and its time-outs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

#include "d2xx/libftdi/RxQueue.h"
#include "libftdi/UsbPackets.h"
#include "os/AutoResetEvent.h"

namespace {

using d2xx::libftdi::RxQueue;
using libftdi_test::Bytes;
using Transfer = libftdi_test::UsbTransfer;
using libftdi_test::Packets;
using Clock = std::chrono::steady_clock;

// Exercises the queue between the USB reader and D2XX reads. Put strips the status bytes of each
// packet and either takes a transfer whole or refuses it; Read copies payload out and waits for
// more; a callback tells the producer that room has come after a refusal. The epoch passed to Put
// ties a transfer to the time before or after a purge. Tests whose reads have to block run them on
// a second thread through std::async, and the others stay on the test's own thread with the
// fixture's queue of 1000 bytes.
struct LibFtdiRxQueue : testing::Test {
    // Takes the queue as a parameter so that tests with a queue of their own can use it. A
    // timeoutMs of 0 waits without limit until count bytes have come or the queue is shut. Read
    // yields no value only for a shut queue, which fails the expectation here.
    static Bytes ReadFrom(RxQueue& from, std::size_t count, uint32_t timeoutMs) {
        Bytes out(count);
        std::size_t copied = 0;
        EXPECT_TRUE(from.Read(out.data(), count, timeoutMs, copied).has_value());
        out.resize(copied);
        return out;
    }
    // A time-out of 1 ms rather than 0, so that asking for more than is queued ends instead of
    // blocking.
    Bytes ReadAll(std::size_t count) { return ReadFrom(queue, count, 1); }

    // What a read without a time-out on another thread got; a read that does not end is failed,
    // and ended by shutting its queue, so that the test reports instead of hanging.
    static Bytes Finish(std::future<Bytes>& read, RxQueue& from) {
        // The wait must be bounded and the queue shut before get(): both get() and the destructor
        // of a std::async future block until the thread is done.
        const bool done = read.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (!done) from.Shut();
        EXPECT_TRUE(done) << "the read never ended";
        return read.get();
    }

    std::atomic<int> roomCalls{0};
    // The callback counts into roomCalls, which is declared first so that it outlives the queue.
    RxQueue queue{1000, [this] { ++roomCalls; }};
};

TEST_F(LibFtdiRxQueue, StripsTheStatusBytesOfEveryPacket) {
    struct Case {
        const char* name;
        std::size_t packetSize;
        std::vector<std::size_t> packets;
    };
    // Status bytes recur at each packetSize boundary, not once per transfer: {512, 100} leaves 510
    // + 98 = 608 bytes, and {64, 64, 64, 10} leaves 3 * 62 + 8 = 194. A packet of one or two bytes
    // leaves nothing.
    const Case cases[] = {
        {"one full packet", 512, {512}},
        {"full, then short", 512, {512, 100}},
        {"status only", 512, {2}},
        {"less than the status bytes", 512, {1}},
        {"full-speed packets", 64, {64, 64, 64, 10}},
        {"nothing", 512, {}},
    };
    for (const Case& c : cases) {
        const Transfer t = Packets(c.packets, 7);
        EXPECT_TRUE(queue.Put(t.usb.data(), t.usb.size(), c.packetSize, queue.Epoch())) << c.name;
        EXPECT_EQ(queue.Size(), t.payload.size()) << c.name;
        // Asking for one byte more than the payload would expose any extra byte, and it empties
        // the queue for the next case.
        EXPECT_EQ(ReadAll(t.payload.size() + 1), t.payload) << c.name;
    }
}

TEST_F(LibFtdiRxQueue, RefusesPacketsThatDoNotFitWholeAndCallsForThemWhenRoomComes) {
    const Transfer first = Packets({512, 100}, 1);  // 608 bytes of payload
    const Transfer second = Packets({512}, 2);      // 510 more do not fit in 1000
    ASSERT_TRUE(queue.Put(first.usb.data(), first.usb.size(), 512, queue.Epoch()));
    EXPECT_EQ(roomCalls, 0);
    // 608 + 510 is 1118, over the bound of 1000. The refusal also arms the call for room that the
    // next read triggers.
    EXPECT_FALSE(queue.Put(second.usb.data(), second.usb.size(), 512, queue.Epoch()));
    EXPECT_EQ(queue.Size(), first.payload.size()) << "nothing of a refused transfer is queued";

    // Leaves 408 bytes, so the 510 refused before now fit, making 918.
    EXPECT_EQ(ReadAll(200), Bytes(first.payload.begin(), first.payload.begin() + 200));
    EXPECT_EQ(roomCalls, 1);
    ASSERT_TRUE(queue.Put(second.usb.data(), second.usb.size(), 512, queue.Epoch()));
    EXPECT_EQ(ReadAll(200), Bytes(first.payload.begin() + 200, first.payload.begin() + 400));
    EXPECT_EQ(roomCalls, 1) << "only a refusal asks for a call";
}

TEST_F(LibFtdiRxQueue, AReadLargerThanTheQueueGetsEverythingAsTheReaderRefills) {
    // The reader offers transfers again whenever room comes, as the backend's reader does.
    std::vector<Transfer> transfers;
    // Six payloads of 510 bytes make 3060, and two together already exceed the bound of 1000. The
    // read can finish only by draining the queue again and again while this thread refills it.
    for (uint8_t i = 0; i < 6; ++i) transfers.push_back(Packets({512}, i));
    Bytes expected;
    for (const Transfer& t : transfers)
        expected.insert(expected.end(), t.payload.begin(), t.payload.end());
    std::atomic<int> calls{0};
    RxQueue refilled(1000, [&] { ++calls; });

    std::future<Bytes> read =
        std::async(std::launch::async, [&] { return ReadFrom(refilled, expected.size(), 0); });
    std::size_t next = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    while (next < transfers.size() && Clock::now() < deadline) {
        // The count is sampled before Put. Sampled after a refusal, it could already include the
        // call for that refusal, and the loop below would wait for one that never comes.
        const int before = calls;
        if (refilled.Put(transfers[next].usb.data(), transfers[next].usb.size(), 512,
                         refilled.Epoch())) {
            ++next;
        } else {
            while (calls == before && Clock::now() < deadline) std::this_thread::yield();
        }
    }
    EXPECT_EQ(Finish(read, refilled), expected);
}

TEST_F(LibFtdiRxQueue, BytesPutWhileTheReaderIsToldOfRoomAreTakenByTheWaitingRead) {
    // The backend's reader refills from the call for room, while the read has the lock released:
    // nobody is waiting to be notified of those bytes then.
    const Transfer first = Packets({512}, 1);
    const Transfer second = Packets({512}, 2);
    Bytes expected = first.payload;
    expected.insert(expected.end(), second.payload.begin(), second.payload.end());
    // This runs on the reading thread, from inside the Read that made the room, so it would
    // deadlock if Read still held the queue's lock. The one refused Put below leads to one call,
    // so the second payload is queued once.
    RxQueue refilled(1000, [&] {
        EXPECT_TRUE(refilled.Put(second.usb.data(), second.usb.size(), 512, refilled.Epoch()));
    });
    ASSERT_TRUE(refilled.Put(first.usb.data(), first.usb.size(), 512, refilled.Epoch()));
    ASSERT_FALSE(refilled.Put(second.usb.data(), second.usb.size(), 512, refilled.Epoch()));

    std::future<Bytes> read =
        std::async(std::launch::async, [&] { return ReadFrom(refilled, expected.size(), 0); });
    EXPECT_EQ(Finish(read, refilled), expected);
}

TEST_F(LibFtdiRxQueue, AReadWaitsOutItsTimeOutAndReturnsWhatCame) {
    Bytes out(100);
    // Starts at 1 so that the 0 expected below must have been written by Read.
    std::size_t copied = 1;
    const Clock::time_point start = Clock::now();
    // Timing out is a success with zero bytes; an empty optional is kept for a shut queue.
    EXPECT_EQ(queue.Read(out.data(), out.size(), 50, copied), std::optional<std::size_t>(0));
    const auto waited = Clock::now() - start;
    EXPECT_EQ(copied, 0u);
    // The lower bound sits 5 ms under the time-out to tolerate clock and rounding differences, and
    // the upper one is loose enough for a busy machine.
    EXPECT_GE(waited, std::chrono::milliseconds(45));
    EXPECT_LT(waited, std::chrono::seconds(5));

    const Transfer t = Packets({12});
    ASSERT_TRUE(queue.Put(t.usb.data(), t.usb.size(), 512, queue.Epoch()));
    // Fewer bytes than asked for are still a success: the 12-byte packet gives 10, returned once
    // the time-out has passed.
    EXPECT_EQ(queue.Read(out.data(), out.size(), 50, copied), std::optional<std::size_t>(10));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 10), t.payload);
}

TEST_F(LibFtdiRxQueue, APurgeDropsQueuedBytesAndPacketsHeldBackAcrossIt) {
    const Transfer t = Packets({512, 200});
    ASSERT_TRUE(queue.Put(t.usb.data(), t.usb.size(), 512, queue.Epoch()));
    const uint64_t before = queue.Epoch();
    // The transfer carries 510 + 198 = 708 bytes of payload, so a second copy would make 1416 and
    // is refused.
    ASSERT_FALSE(queue.Put(t.usb.data(), t.usb.size(), 512, before));
    queue.Purge();
    EXPECT_EQ(queue.Size(), 0u);
    EXPECT_EQ(roomCalls, 1) << "the purge made room for the refused transfer";
    // True means that the producer is finished with the transfer, not that its bytes were queued.
    // The stale epoch is the only difference from the Put below, which does queue all 708 bytes.
    EXPECT_TRUE(queue.Put(t.usb.data(), t.usb.size(), 512, before)) << "taken, and dropped";
    EXPECT_EQ(queue.Size(), 0u);
    EXPECT_TRUE(queue.Put(t.usb.data(), t.usb.size(), 512, queue.Epoch()));
    EXPECT_EQ(queue.Size(), t.payload.size());
}

TEST_F(LibFtdiRxQueue, TheEventIsSignalledForPayloadOnly) {
    os::AutoResetEvent event;
    queue.SetEvent(event.Handle());
    const Transfer statusOnly = Packets({2});
    ASSERT_TRUE(queue.Put(statusOnly.usb.data(), statusOnly.usb.size(), 512, queue.Epoch()));
    EXPECT_FALSE(event.Wait(0));
    const Transfer data = Packets({20});
    ASSERT_TRUE(queue.Put(data.usb.data(), data.usb.size(), 512, queue.Epoch()));
    // A successful Wait(0) also resets the event, so the last check cannot see a signal left over
    // from this Put.
    EXPECT_TRUE(event.Wait(0));
    queue.SetEvent(nullptr);
    ASSERT_TRUE(queue.Put(data.usb.data(), data.usb.size(), 512, queue.Epoch()));
    EXPECT_FALSE(event.Wait(0));
}

TEST_F(LibFtdiRxQueue, AShutQueueWakesItsReaderAndTakesNothingMore) {
    const Transfer t = Packets({30});
    ASSERT_TRUE(queue.Put(t.usb.data(), t.usb.size(), 512, queue.Epoch()));
    std::future<std::pair<bool, std::size_t>> read = std::async(std::launch::async, [&] {
        Bytes out(100);
        std::size_t copied = 0;
        const bool ok = queue.Read(out.data(), out.size(), 0, copied).has_value();
        return std::make_pair(ok, copied);
    });
    // Only 28 of the 100 bytes asked for are there, and a time-out of 0 sets no limit, so the read
    // must still be blocked.
    EXPECT_EQ(read.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    queue.Shut();
    ASSERT_EQ(read.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(read.get(), std::make_pair(false, std::size_t{28}))
        << "it fails, having copied what came before";
    EXPECT_TRUE(queue.IsShut());
    EXPECT_EQ(queue.Size(), std::nullopt);
    // A shut queue accepts and discards, as with a stale epoch, so a producer does not hold the
    // transfer back for room that will never come.
    EXPECT_TRUE(queue.Put(t.usb.data(), t.usb.size(), 512, queue.Epoch()));
    Bytes out(10);
    std::size_t copied = 1;
    EXPECT_EQ(queue.Read(out.data(), out.size(), 1, copied), std::nullopt);
    EXPECT_EQ(copied, 0u);
}

}  // namespace
