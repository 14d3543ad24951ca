#pragma once
// A single-producer single-consumer byte channel under load: a producer thread offers 64 KiB
// writes as fast as the channel takes them; the calling thread takes packets of a fixed size and
// reads every byte of each. Channel supplies, for the producer, Offer(data, size) (returns the
// bytes taken) and, for the consumer, TakePacket(size, sum) (false while a whole packet has not
// arrived; adds the packet's Sum64 to sum otherwise).

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace bench {

template <class Channel>
class Pipe {
public:
    static constexpr std::size_t kWrite = 64u << 10;

    explicit Pipe(uint32_t packet) : packet(packet), producer([this] { Produce(); }) {}
    ~Pipe()
    {
        stop.store(true, std::memory_order_relaxed);
        producer.join();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    // Takes at least `bytes` in whole packets; returns the bytes taken and adds their sum to `sum`.
    std::size_t Take(std::size_t bytes, uint64_t& sum)
    {
        std::size_t taken = 0;
        while (taken < bytes) {
            if (channel.TakePacket(packet, sum))
                taken += packet;
            else
                std::this_thread::yield();
        }
        return taken;
    }

private:
    void Produce()
    {
        const std::vector<uint8_t> block(kWrite, 0x5A);
        std::size_t at = 0;  // within a write the channel took in part
        while (!stop.load(std::memory_order_relaxed)) {
            const std::size_t taken = channel.Offer(block.data() + at, kWrite - at);
            at = (at + taken) % kWrite;
            if (taken == 0) std::this_thread::yield();
        }
    }

    Channel channel;
    const uint32_t packet;
    std::atomic<bool> stop{false};
    std::thread producer;  // last: it starts using the members above at once
};

}  // namespace bench
