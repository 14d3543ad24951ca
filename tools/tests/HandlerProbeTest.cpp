// What the probe makes of a handler's answers: drops, resyncs, incomplete offers and packets, each
// counted once, and every call passed on unchanged.

#include <gtest/gtest.h>

#include <vector>

#include "FpdConnStatus.h"
#include "replay/probe/HandlerProbe.h"

namespace {

// Answers ParsePacket from a script: 'd' no packet here, 'i' a packet not yet whole, 'c' a whole
// packet of 20 bytes.
class ScriptedHandler final : public IFpdPacketHandler {
public:
    explicit ScriptedHandler(const char* script) : script(script) {}

    bool ParsePacket(const uint8_t*, uint32_t, bool* isComplete, uint32_t* packetLength) override
    {
        const char answer = *script++;
        *isComplete = answer == 'c';
        *packetLength = 20;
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

}  // namespace
