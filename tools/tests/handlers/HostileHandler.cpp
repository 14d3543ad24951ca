// A handler library for the tests whose kit's code misbehaves, as FPD_TEST_HOSTILE says: "throw",
// its factory throws what is no std::exception; "crash", it makes a sample handler and crashes
// when it is given back.

#include <cstdlib>
#include <cstring>

#include "FpdPacketHandlerLibrary.h"
#include "sample/SamplePacketHandler.h"

namespace {

bool Hostile(const char* how)
{
    const char* value = std::getenv("FPD_TEST_HOSTILE");
    return value != nullptr && std::strcmp(value, how) == 0;
}

}  // namespace

extern "C" FPD_HANDLER_EXPORT IFpdPacketHandler* FPD_HANDLER_CALL CreateFpdPacketHandler(void)
{
    if (Hostile("throw")) throw 42;
    return new sample::SamplePacketHandler();
}

extern "C" FPD_HANDLER_EXPORT void FPD_HANDLER_CALL DestroyFpdPacketHandler(IFpdPacketHandler* handler)
{
    if (Hostile("crash")) std::abort();
    delete static_cast<sample::SamplePacketHandler*>(handler);
}
