// The order in which the libftdi backend's reader hands completed transfers to the receive queue.
#include <gtest/gtest.h>

#include <vector>

#include "d2xx/libftdi/HeldBackLine.h"
#include "libftdi/UsbPackets.h"

namespace {

using d2xx::libftdi::HeldBackLine;
using d2xx::libftdi::RxQueue;
using libftdi_test::Bytes;
using libftdi_test::Packets;
using libftdi_test::UsbTransfer;

// A completed transfer as libusb hands it over.
struct Completed {
    // The buffer pointer is taken from the member, since t has been moved from by then. It points
    // into this object's own packets, so a copy would still refer to the original's bytes; the
    // tests build each one in place and keep it alive while the line may hold its transfer.
    explicit Completed(UsbTransfer t) : packets(std::move(t)) {
        transfer.buffer = packets.usb.data();
        transfer.actual_length = static_cast<int>(packets.usb.size());
    }
    UsbTransfer packets;
    libusb_transfer transfer{};
};

// The queue's call for room does nothing here, so held-back transfers are offered again only when
// a test calls Retry(). The queue is declared before the line, which is constructed from it.
struct LibFtdiHeldBackLine : testing::Test {
    // The 1 ms time-out makes a read for more than is queued return what there is; the result is
    // cut to that length.
    Bytes Read(std::size_t count) {
        Bytes out(count);
        std::size_t copied = 0;
        EXPECT_TRUE(queue.Read(out.data(), count, 1, copied).has_value());
        out.resize(copied);
        return out;
    }
    // Returns, in order, the transfers the line let go of, whether their bytes were queued or
    // dropped.
    std::vector<libusb_transfer*> Retry() {
        std::vector<libusb_transfer*> taken;
        line.Retry([&](libusb_transfer* t) { taken.push_back(t); });
        return taken;
    }

    RxQueue queue{2000, [] {}};
    HeldBackLine line{queue, 512};
};

TEST_F(LibFtdiHeldBackLine, LaterTransfersWaitBehindAHeldBackOneEvenWhenTheyFit) {
    Completed a(Packets({512, 512, 512}, 1));  // 1530 bytes
    Completed b(Packets({512}, 2));            // 510: does not fit behind a
    Completed c(Packets({100}, 3));            // 98: would fit
    // Only a fits: 1530 + 510 is 2040, over the bound of 2000, while 1530 + 98 would be just 1628.
    // So c is refused for its place in line, not for its size.
    EXPECT_TRUE(line.Offer(&a.transfer));
    EXPECT_FALSE(line.Offer(&b.transfer));
    EXPECT_FALSE(line.Offer(&c.transfer)) << "c must not overtake b";
    EXPECT_EQ(queue.Size(), a.packets.payload.size());

    EXPECT_TRUE(Retry().empty()) << "still no room for b";
    EXPECT_EQ(Read(600), Bytes(a.packets.payload.begin(), a.packets.payload.begin() + 600));
    // After the read 930 bytes remain, and adding 510 and 98 makes 1538, so a single retry
    // releases both.
    EXPECT_EQ(Retry(), (std::vector<libusb_transfer*>{&b.transfer, &c.transfer}));
    EXPECT_TRUE(line.Empty());

    Bytes expected(a.packets.payload.begin() + 600, a.packets.payload.end());
    expected.insert(expected.end(), b.packets.payload.begin(), b.packets.payload.end());
    expected.insert(expected.end(), c.packets.payload.begin(), c.packets.payload.end());
    EXPECT_EQ(Read(2000), expected);
}

TEST_F(LibFtdiHeldBackLine, ARetryStopsAtTheFirstTransferStillRefused) {
    Completed a(Packets({512, 512, 512}, 1));
    Completed b(Packets({512, 512}, 2));  // 1020
    Completed c(Packets({100}, 3));
    ASSERT_TRUE(line.Offer(&a.transfer));
    ASSERT_FALSE(line.Offer(&b.transfer));
    ASSERT_FALSE(line.Offer(&c.transfer));
    // 1130 bytes remain: b would make 2150, c only 1228. An empty result shows that the retry did
    // not skip past b.
    Read(400);  // room for c, not for b
    EXPECT_TRUE(Retry().empty());
    EXPECT_FALSE(line.Empty());
}

TEST_F(LibFtdiHeldBackLine, AHeldBackTransferOvertakenByAPurgeIsDropped) {
    Completed a(Packets({512, 512, 512}, 1));
    Completed b(Packets({512}, 2));
    ASSERT_TRUE(line.Offer(&a.transfer));
    ASSERT_FALSE(line.Offer(&b.transfer));
    queue.Purge();
    // The emptied queue has ample room for b's 510 bytes, so only their age keeps them out. The
    // transfer itself must still be handed over, or it could not be used for further reads.
    EXPECT_EQ(Retry(), std::vector<libusb_transfer*>{&b.transfer}) << "taken, to be resubmitted";
    EXPECT_EQ(queue.Size(), 0u) << "its bytes came before the purge";
}

}  // namespace
