// What the probe makes of a handler's answers: drops, resyncs, incomplete offers and packets, each
// counted once, and every call passed on unchanged.

#include <gtest/gtest.h>

#include <vector>

#include "FpdConnStatus.h"
#include "replay/probe/HandlerProbe.h"

namespace {

// Answers ParsePacket from a script: 'd' no packet here, 'i' a packet not yet whole, 'c' a whole
// packet of 20 bytes; 'I' and 'C' the same of a packet longer than the module delivers.
class ScriptedHandler final : public IFpdPacketHandler {
public:
    explicit ScriptedHandler(const char* script) : script(script) {}

    bool ParsePacket(const uint8_t*, uint32_t, bool* isComplete, uint32_t* packetLength) override
    {
        const char answer = *script++;
        *isComplete = answer == 'c' || answer == 'C';
        *packetLength = answer == 'I' || answer == 'C' ? FPD_MAX_PACKET_LENGTH + 1 : 20;
        return answer != 'd';
    }
    void OnPacketReceived(const uint8_t*, uint32_t length, uint32_t) override { received.push_back(length); }
    void OnConnectionStateChanged(int32_t state, uint32_t) override { states.push_back(state); }

    const char* script;
    std::vector<uint32_t> received;
    std::vector<int32_t> states;
};

TEST(HandlerProbeTest, CountsWhatTheHandlerAnsweredAndPassesEveryCallOn)
{
    ScriptedHandler handler("cdddicddcic");
    std::vector<int32_t> heard;
    fpdconn::HandlerProbe probe(handler, [&](int32_t state) { heard.push_back(state); });
    const uint8_t bytes[32] = {};
    for (const char* step = handler.script; *step; ++step) {
        bool complete = false;
        uint32_t length = 0;
        const bool found = probe.ParsePacket(bytes, sizeof bytes, &complete, &length);
        EXPECT_EQ(found, *step != 'd');
        EXPECT_EQ(complete, *step == 'c');
        if (found && complete) probe.OnPacketReceived(bytes, length, 0);
    }
    probe.OnConnectionStateChanged(CONN_STATE_LOST, 0);
    probe.OnConnectionStateChanged(CONN_STATE_CONNECTED, 0);

    const fpdconn::HandlerProbe::Totals totals = probe.Read();
    EXPECT_EQ(totals.packets, 4u);
    EXPECT_EQ(totals.bytes, 80u);
    EXPECT_EQ(totals.dropped, 5u);
    EXPECT_EQ(totals.resyncs, 2u) << "two runs of drops, each ended by a packet";
    EXPECT_EQ(totals.incompleteOffers, 2u);
    EXPECT_EQ(probe.CompleteParses().Count(), 4u);
    EXPECT_EQ(probe.IncompleteParses().Count(), 2u);
    EXPECT_EQ(probe.RejectedParses().Count(), 5u);
    EXPECT_EQ(probe.ReceiveTimes().Count(), 4u);
    EXPECT_EQ(handler.received, (std::vector<uint32_t>{20, 20, 20, 20}));
    EXPECT_EQ(handler.states, (std::vector<int32_t>{CONN_STATE_LOST, CONN_STATE_CONNECTED}));
    EXPECT_EQ(heard, handler.states);
    const auto losses = probe.Losses();
    ASSERT_EQ(losses.size(), 1u);
    EXPECT_GE(losses[0].back, losses[0].lost);
}

// The module answers a claim over its limit, whole or not, as no packet: so does the probe's count.
TEST(HandlerProbeTest, ClaimsOverTheLimitWholeOrNotAreDroppedBytes)
{
    ScriptedHandler handler("cIdCc");
    fpdconn::HandlerProbe probe(handler, [](int32_t) {});
    const uint8_t bytes[32] = {};
    for (const char* step = handler.script; *step; ++step) {
        bool complete = false;
        uint32_t length = 0;
        if (probe.ParsePacket(bytes, sizeof bytes, &complete, &length) && *step == 'c')
            probe.OnPacketReceived(bytes, length, 0);
    }
    const fpdconn::HandlerProbe::Totals totals = probe.Read();
    EXPECT_EQ(totals.oversized, 2u);
    EXPECT_EQ(totals.dropped, 3u);
    EXPECT_EQ(totals.incompleteOffers, 0u) << "the module never waits for the rest of such a claim";
    EXPECT_EQ(totals.resyncs, 1u) << "one run of drops, ended by the last packet";
    EXPECT_EQ(totals.waiting, 0u);
}

}  // namespace

namespace {

// Offers at positions of a ring of the module's size, as the dispatcher makes them: the probe
// follows the read position, and an offer that does not start where the consumed bytes end shows
// the bytes the module threw away, wrap or no wrap.
TEST(HandlerProbeTest, AJumpOfTheReadPositionIsCountedAsDiscarded)
{
    ScriptedHandler handler("cdcdcc");
    fpdconn::HandlerProbe probe(handler);
    // Only addresses: the scripted handler never reads the bytes.
    const auto ring = [](uint64_t position) {
        return reinterpret_cast<const uint8_t*>(uintptr_t{0x10000000} + position % fpdconn::HandlerProbe::kRingBytes);
    };
    const uint64_t ringEnd = fpdconn::HandlerProbe::kRingBytes;
    const uint64_t positions[] = {ringEnd - 30, ringEnd - 10, ringEnd - 9, ringEnd + 11, ringEnd + 500, ringEnd + 520};
    for (const uint64_t position : positions) {
        bool complete = false;
        uint32_t length = 0;
        if (probe.ParsePacket(ring(position), 100, &complete, &length) && complete)
            probe.OnPacketReceived(ring(position), length, 0);
    }
    // 20, drop 1, 20 (wrapping), drop 1, then 488 skipped before the last two packets.
    EXPECT_EQ(probe.Read().discarded, 488u);
    EXPECT_EQ(probe.Read().dropped, 2u);
}

}  // namespace

namespace {

// The drops from a loss's notice to the first packet after the reconnect are the stream's cut end;
// a packet before the reconnect (the ring's bytes from before the loss) does not end them.
TEST(HandlerProbeTest, DropsAfterALossAreToldApart)
{
    ScriptedHandler handler("dcddcdddcdd");
    fpdconn::HandlerProbe probe(handler);
    uint8_t bytes[512] = {};
    const uint8_t* at = bytes;
    const auto offer = [&] {
        bool complete = false;
        uint32_t length = 0;
        const bool found = probe.ParsePacket(at, 100, &complete, &length);
        if (found && complete) probe.OnPacketReceived(at, length, 0);
        at += found ? length : 1;
    };
    offer();  // d: before the loss
    probe.OnConnectionStateChanged(CONN_STATE_LOST, 0);
    for (int i = 0; i < 4; ++i) offer();  // c d d c: still the old bytes
    probe.OnConnectionStateChanged(CONN_STATE_CONNECTED, 0);
    for (int i = 0; i < 6; ++i) offer();  // d d d c, then d d after the resync
    EXPECT_EQ(probe.Read().dropped, 8u);
    EXPECT_EQ(probe.Read().droppedAfterLoss, 5u);
    EXPECT_EQ(probe.Read().discarded, 0u);
}

}  // namespace
