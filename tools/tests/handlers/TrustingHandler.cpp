// A handler library for the tests that breaks on garbage, as a handler does that trusts the stream:
// it takes the sample format's length field as it stands, without the sync word, the bounds or the
// CRC. On a clean stream it delivers every frame; after a cut it reads a length out of a payload
// and waits for the rest of a packet that never ends. Kept as a static object, without
// DestroyFpdPacketHandler.

#include "FpdPacketHandlerLibrary.h"
#include "sample/SampleFrame.h"

namespace {

class TrustingHandler final : public IFpdPacketHandler {
public:
    bool ParsePacket(const uint8_t* data, uint32_t available, bool* isComplete, uint32_t* packetLength) override
    {
        *packetLength = sample::ClaimedLength(data);
        *isComplete = *packetLength <= available;
        return true;
    }
    void OnPacketReceived(const uint8_t*, uint32_t, uint32_t) override {}
    void OnConnectionStateChanged(int32_t, uint32_t) override {}
};

TrustingHandler handler;

}  // namespace

extern "C" FPD_HANDLER_EXPORT IFpdPacketHandler* FPD_HANDLER_CALL CreateFpdPacketHandler(void) { return &handler; }
