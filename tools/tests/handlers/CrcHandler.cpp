// A handler library for the tests with a framing of its own (KitFrame.h), as a kit writes one: it
// refuses an offer whose sync word is wrong, whose length is out of bounds or whose CRC does not
// match, so a damaged frame costs exactly its own bytes. Its settings (--handler-arg) are
// "max-payload=N", the longest payload it claims (default 65,000 bytes).

#include <boost/crc.hpp>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FpdPacketHandlerLibrary.h"
#include "KitFrame.h"

namespace {

uint32_t maxPayload = 65000;

class CrcHandler final : public IFpdPacketHandler {
public:
    bool ParsePacket(const uint8_t* data, uint32_t available, bool* isComplete, uint32_t* packetLength) override
    {
        const uint32_t sure = available < 4 ? available : 4;
        if (std::memcmp(data, kitframe::kSync, sure) != 0) return false;
        if (available < kitframe::kHeader) {
            *isComplete = false;
            return true;
        }
        const uint32_t payload = kitframe::Le32(data + 5);
        if (payload == 0 || payload > maxPayload) return false;
        *packetLength = kitframe::kOverhead + payload;
        *isComplete = *packetLength <= available;
        if (!*isComplete) return true;
        boost::crc_32_type crc;
        crc.process_bytes(data + 4, kitframe::kHeader - 4 + payload);
        return crc.checksum() == kitframe::Le32(data + kitframe::kHeader + payload);
    }
    void OnPacketReceived(const uint8_t*, uint32_t, uint32_t) override {}
    void OnConnectionStateChanged(int32_t, uint32_t) override {}
};

}  // namespace

extern "C" FPD_HANDLER_EXPORT int FPD_HANDLER_CALL ConfigureFpdPacketHandler(const char* settings)
{
    const std::string text = settings;
    const std::string key = "max-payload=";
    if (text.compare(0, key.size(), key) != 0) return 1;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str() + key.size(), &end, 10);
    if (*end != '\0' || value == 0 || value > 100000000) return 2;
    maxPayload = static_cast<uint32_t>(value);
    return 0;
}

extern "C" FPD_HANDLER_EXPORT IFpdPacketHandler* FPD_HANDLER_CALL CreateFpdPacketHandler(void) { return new CrcHandler; }

extern "C" FPD_HANDLER_EXPORT void FPD_HANDLER_CALL DestroyFpdPacketHandler(IFpdPacketHandler* handler)
{
    delete static_cast<CrcHandler*>(handler);
}
