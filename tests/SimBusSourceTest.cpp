#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "SimBusFixture.h"

using d2xx::sim::SimDevice;

namespace {

// The stream's byte at `position`: a period of 251 never lines up with block or queue sizes.
uint8_t Pattern(uint64_t position) { return static_cast<uint8_t>(position % 251); }

class SimBusSource : public SimBusWithDevice {
protected:
    void SetUp() override {
        SimBusWithDevice::SetUp();
        ASSERT_EQ(FT_SetTimeouts(handle, 20, 20), FT_OK);
    }
    void TearDown() override {
        device->StopSource();
        SimBusWithDevice::TearDown();
    }

    void StartPattern(double bytesPerSecond, std::size_t blockSize) {
        auto fill = [next = uint64_t{0}](uint8_t* block, std::size_t size) mutable {
            for (std::size_t i = 0; i < size; ++i) block[i] = Pattern(next++);
        };
        device->StartSource(bytesPerSecond, blockSize, fill);
    }

    // Reads `count` bytes of the stream and checks they continue it from `position`. Bytes of
    // `pushed`, which the pattern never holds, may come in between: their run's length and the
    // stream position it came at go to `pushedRuns` (pushed bytes with no stream byte between them
    // are one run, across calls too); without it they are a fault like any other.
    void ReadPattern(uint64_t position, std::size_t count,
                     std::vector<std::pair<uint64_t, std::size_t>>* pushedRuns = nullptr) {
        std::vector<uint8_t> buffer(4096);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (count > 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << count << " bytes missing";
            DWORD got = 0;
            ASSERT_EQ(FT_Read(handle, buffer.data(),
                              static_cast<DWORD>(std::min(buffer.size(), count)), &got),
                      FT_OK);
            for (DWORD i = 0; i < got; ++i) {
                if (pushedRuns && buffer[i] == kPushed) {
                    if (pushedRuns->empty() || pushedRuns->back().first != position)
                        pushedRuns->emplace_back(position, 0);
                    ++pushedRuns->back().second;
                    continue;
                }
                ASSERT_EQ(buffer[i], Pattern(position)) << "at " << position;
                ++position;
            }
            count -= got;
        }
    }

    static constexpr uint8_t kPushed = 0xFF;
};

TEST_F(SimBusSource, HeldOffAtAFullQueueItLosesNoByte) {
    device->SetQueueCapacity(4096);
    StartPattern(0, 1000);
    ASSERT_TRUE(Eventually([&] { return device->QueuedBytes() == 4096; }));
    EXPECT_EQ(device->SourceBytes(), 4096u) << "the source ran past a full queue";

    ReadPattern(0, 300'000);
    device->StopSource();
    const uint64_t produced = device->SourceBytes();
    EXPECT_EQ(produced, 300'000u + device->QueuedBytes());
    ReadPattern(300'000, device->QueuedBytes());
}

TEST_F(SimBusSource, WaitsWhileUnpluggedAndResumesTheStream) {
    device->SetQueueCapacity(4096);
    StartPattern(0, 1000);
    ASSERT_TRUE(Eventually([&] { return device->QueuedBytes() == 4096; }));
    device->Unplug();  // the host loses what its driver had queued, the detector nothing
    const uint64_t before = device->SourceBytes();
    EXPECT_EQ(before, 4096u);
    EXPECT_EQ(FT_Close(handle), FT_OK);

    device->Replug();
    handle = Open("FT4QKZ9A");
    ASSERT_EQ(FT_SetTimeouts(handle, 20, 20), FT_OK);
    ReadPattern(before, 10'000);
}

TEST_F(SimBusSource, PacingBoundsTheRate) {
    constexpr double kRate = 200'000;
    constexpr std::size_t kBlock = 1000;
    const auto start = std::chrono::steady_clock::now();
    StartPattern(kRate, kBlock);
    ReadPattern(0, 20'000);
    device->StopSource();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // One burst (10 ms of the rate, or a block) ahead of the rate at most; slowness is no fault.
    EXPECT_LE(static_cast<double>(device->SourceBytes()),
              kRate * seconds + kRate * 0.010 + kBlock);
}

// Staged blocks: the source writes each block in the queue's storage before it counts as queued.
TEST_F(SimBusSource, APushDuringAnUnpacedStreamComesWholeBetweenTwoBlocks) {
    constexpr std::size_t kBlock = 1000;
    constexpr std::size_t kPush = 3000;
    device->SetQueueCapacity(4096);
    StartPattern(0, kBlock);
    ASSERT_TRUE(Eventually([&] { return device->QueuedBytes() == 4096; }));
    const std::vector<uint8_t> pushed(kPush, kPushed);
    auto push = std::async(std::launch::async, [&] { return device->Push(pushed.data(), kPush); });

    // The push's thread may start late on a loaded machine, after many blocks: the stream is read
    // on until the push has gone in, then once more, for all its bytes.
    std::vector<std::pair<uint64_t, std::size_t>> runs;
    constexpr std::size_t kChunk = 50'000;
    uint64_t read = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool pushDone = false;
    do {
        pushDone = push.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        uint64_t pushedSoFar = 0;
        for (const auto& run : runs) pushedSoFar += run.second;
        ReadPattern(read - pushedSoFar, kChunk, &runs);
        if (HasFatalFailure()) return;
        read += kChunk;
    } while (!pushDone && std::chrono::steady_clock::now() < deadline);
    ASSERT_TRUE(pushDone) << "the source starved the push";
    EXPECT_EQ(push.get(), kPush);
    ASSERT_EQ(runs.size(), 1u) << "the push was split";
    EXPECT_EQ(runs[0].second, kPush);
    EXPECT_EQ(runs[0].first % kBlock, 0u) << "the push split a block";
}

TEST_F(SimBusSource, ChangingTheQueueCapacityMidStreamLosesNoByte) {
    StartPattern(0, 1000);
    std::atomic<bool> reading{true};
    std::thread resizer([&] {
        const std::size_t capacities[] = {4096, 700, 1 << 20, 2500, 1};
        for (std::size_t i = 0; reading.load(); ++i) {
            device->SetQueueCapacity(capacities[i % std::size(capacities)]);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    ReadPattern(0, 300'000);
    reading.store(false);
    resizer.join();
}

}  // namespace
