// A handler library for the tests whose kit's code misbehaves, as FPD_TEST_HOSTILE says: "throw",
// its factory throws what is no std::exception; "crash", it makes a sample handler and crashes
// when it is given back; "callbacks", its OnPacketReceived throws for every tenth packet.

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "FpdPacketHandlerLibrary.h"
#include "SampleFraming.h"
#include "sample/SamplePacketHandler.h"

namespace {

bool Hostile(const char* how)
{
    const char* value = std::getenv("FPD_TEST_HOSTILE");
    return value != nullptr && std::strcmp(value, how) == 0;
}

class ThrowingHandler final : public SampleFraming {
public:
    void OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t reserved) override
    {
        if (++packets % 10 == 0) throw std::runtime_error("a kit's bug");
        frames.OnPacketReceived(packet, length, reserved);
    }

private:
    unsigned packets = 0;
};

}  // namespace

extern "C" FPD_HANDLER_EXPORT IFpdPacketHandler* FPD_HANDLER_CALL CreateFpdPacketHandler(void)
{
    if (Hostile("throw")) throw 42;
    if (Hostile("callbacks")) return new ThrowingHandler();
    return new sample::SamplePacketHandler();
}

extern "C" FPD_HANDLER_EXPORT void FPD_HANDLER_CALL DestroyFpdPacketHandler(IFpdPacketHandler* handler)
{
    if (Hostile("crash")) std::abort();
    if (Hostile("callbacks"))
        delete static_cast<ThrowingHandler*>(handler);
    else
        delete static_cast<sample::SamplePacketHandler*>(handler);
}
