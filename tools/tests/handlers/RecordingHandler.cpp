// A handler library for the tests: sample frames, each delivered one appended to the file that
// FPD_TEST_RECORD names, so that two runs can be compared packet for packet. Given back, it writes
// the file that FPD_TEST_DESTROYED names, if set: the mark that the host destroyed its handler.

#include <cstdlib>
#include <fstream>

#include "FpdPacketHandlerLibrary.h"
#include "sample/SamplePacketHandler.h"

namespace {

class RecordingHandler final : public IFpdPacketHandler {
public:
    explicit RecordingHandler(const char* path) : record(path, std::ios::binary | std::ios::trunc) {}

    bool ParsePacket(const uint8_t* data, uint32_t available, bool* isComplete, uint32_t* packetLength) override
    {
        return frames.ParsePacket(data, available, isComplete, packetLength);
    }
    void OnPacketReceived(const uint8_t* packet, uint32_t length, uint32_t) override
    {
        record.write(reinterpret_cast<const char*>(packet), length);
    }
    void OnConnectionStateChanged(int32_t, uint32_t) override {}

private:
    sample::SamplePacketHandler frames;
    std::ofstream record;
};

}  // namespace

extern "C" FPD_HANDLER_EXPORT IFpdPacketHandler* FPD_HANDLER_CALL CreateFpdPacketHandler(void)
{
    const char* path = std::getenv("FPD_TEST_RECORD");
    return path != nullptr ? new RecordingHandler(path) : nullptr;
}

extern "C" FPD_HANDLER_EXPORT void FPD_HANDLER_CALL DestroyFpdPacketHandler(IFpdPacketHandler* handler)
{
    delete static_cast<RecordingHandler*>(handler);
    if (const char* mark = std::getenv("FPD_TEST_DESTROYED")) std::ofstream(mark) << "destroyed\n";
}
