// A handler library for the tests: the sample handler, but every packet costs it 3 ms, far more
// than a sample frame's share of a second at 40 Mbytes/s (about 0.8 ms).

#include <chrono>
#include <thread>

#include "FpdPacketHandlerLibrary.h"
#include "sample/SamplePacketHandler.h"

namespace {

class SlowHandler final : public IFpdPacketHandler {
public:
    bool ParsePacket(const uint8_t* data, uint32_t available, bool* isComplete, uint32_t* packetLength) override
    {
        return frames.ParsePacket(data, available, isComplete, packetLength);
    }
    void OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t reserved) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        frames.OnPacketReceived(packet, length, reserved);
    }
    void OnConnectionStateChanged(int32_t state, uint32_t reserved) override
    {
        frames.OnConnectionStateChanged(state, reserved);
    }

private:
    sample::SamplePacketHandler frames;
};

}  // namespace

extern "C" FPD_HANDLER_EXPORT IFpdPacketHandler* FPD_HANDLER_CALL CreateFpdPacketHandler(void)
{
    return new SlowHandler;
}

extern "C" FPD_HANDLER_EXPORT void FPD_HANDLER_CALL DestroyFpdPacketHandler(IFpdPacketHandler* handler)
{
    delete static_cast<SlowHandler*>(handler);
}
