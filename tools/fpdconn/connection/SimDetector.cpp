/*
 * Attaches a simulated detector to the bus and feeds it generated frames. Once StreamFrames starts
 * the source, its callback fills each block from this object's frame stream.
 */
#include "connection/SimDetector.h"

#include "sample/SampleFrame.h"

namespace fpdconn {

namespace {

constexpr uint32_t kMinFrame = 1024;
constexpr std::size_t kSourceBlock = 16384;
constexpr unsigned kStreamSeed = 1;

d2xx::sim::SimDevice Attach()
{
    d2xx::sim::DeviceDesc desc;
    desc.serialNumber = SimDetector::kSerial;
    return d2xx::sim::SimBus::Instance().Attach(desc);
}

}  // namespace

SimDetector::SimDetector() : frames(kMinFrame, sample::kMaxFrame, kStreamSeed), device(Attach()) {}

SimDetector::~SimDetector() { d2xx::sim::SimBus::Instance().Detach(device); }

void SimDetector::StreamFrames(double rateMBps)
{
    // A rate of 40 becomes 40000000 bytes per second; the callback holds this, so the object must
    // stay in place while the source runs.
    device.StartSource(rateMBps * 1e6, kSourceBlock,
                       [this](uint8_t* block, std::size_t size) { frames.Fill(block, size); });
}

}  // namespace fpdconn
