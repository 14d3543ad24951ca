#pragma once
// The base of the tests' handler libraries that misbehave only in what they do with a delivered
// packet: the sample handler finds the frames and hears of the link; OnPacketReceived is theirs,
// and passes the packet on to `frames` when it is done with it.

#include "IFpdPacketHandler.h"
#include "sample/SamplePacketHandler.h"

class SampleFraming : public IFpdPacketHandler {
public:
    bool ParsePacket(const uint8_t* data, uint32_t available, bool* isComplete, uint32_t* packetLength) override
    {
        return frames.ParsePacket(data, available, isComplete, packetLength);
    }
    void OnConnectionStateChanged(int32_t state, uint32_t reserved) override
    {
        frames.OnConnectionStateChanged(state, reserved);
    }

protected:
    ~SampleFraming() = default;

    sample::SamplePacketHandler frames;
};
