/*
 * Pushes packets at the chip's rate on a schedule fixed to one start time, stalls the host at set
 * moments, and derives each packet's latency from its push and arrival times. The handler writes
 * the arrivals, so they are read only once it has counted all packets. Stall, push and arrival
 * times are milliseconds from the same start, which lets RecoveryMs compare them.
 */
#include "LatencyRun.h"

#include <algorithm>
#include <thread>

#include "Chip.h"
#include "CountingHandler.h"
#include "PacketFraming.h"
#include "SimConnection.h"
#include "Waiting.h"

namespace bench {
namespace {

using Clock = CountingHandler::Clock;
using Ms = std::chrono::duration<double, std::milli>;

}  // namespace

LatencyRun MeasureLatency(const LatencySchedule& schedule)
{
    const uint32_t size = schedule.packet;
    // Rounded down to whole packets: 3 s of 64 KiB packets is 120,000,000 / 65,536, so 1831.
    const uint32_t count = static_cast<uint32_t>(kChipRate * std::chrono::duration<double>(schedule.pacing).count() / size);
    LatencyRun run;
    std::vector<Clock::time_point> pushed(count);
    std::vector<Clock::time_point> arrived(count);
    CountingHandler handler(count);
    handler.NoteArrivals(arrived);
    const std::chrono::duration<double> interval(size / kChipRate);
    handler.SpendPerPacket(std::chrono::duration_cast<Clock::duration>(interval * schedule.handlerShare));
    // Declared after handler and arrived so that it is destroyed before them.
    SimConnection link(handler);
    if (link.OpenStatus() != CONN_OK) {
        run.error = "the connection did not open";
        return run;
    }
    std::vector<uint8_t> packet(size);
    for (uint32_t i = kHeader; i < size - kSeal; ++i) packet[i] = static_cast<uint8_t>(i);

    // The first stall starts the run; with `every` 0 there is no second.
    Ms nextStall{};
    // Without a period the second stall lies at twice the pacing, which no packet's due time
    // reaches.
    const Ms stallPeriod = schedule.every.count() > 0 ? Ms(schedule.every) : Ms(schedule.pacing) * 2;
    const auto start = Clock::now();
    for (uint32_t n = 0; n < count; ++n) {
        const Ms due(std::chrono::duration<double>(static_cast<double>(n) * size / kChipRate));
        if (schedule.stall.count() > 0 && due >= nextStall) {
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(nextStall));
            d2xx::sim::SimBus::Instance().StallHost(schedule.stall);
            const double begun = Ms(Clock::now() - start).count();
            run.stalls.push_back({begun, begun + Ms(schedule.stall).count()});
            nextStall += stallPeriod;
        }
        // Sleeps to an absolute time, so delays don't add up: a packet already overdue is pushed
        // at once.
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(due));
        StartPacket(packet.data(), n, size);
        Seal(packet.data(), size);
        pushed[n] = Clock::now();
        link.Detector().Push(packet.data(), size);
    }
    run.pushingMs = Ms(Clock::now() - start).count();
    if (!WaitUntil([&] { return handler.packets.load() >= count; }) || handler.bad.load() != 0) {
        run.error = "packets were lost or corrupted";
        return run;
    }
    for (uint32_t n = 0; n < count; ++n) {
        run.pushed.push_back(Ms(pushed[n] - start).count());
        run.arrived.push_back(Ms(arrived[n] - start).count());
        run.latency.push_back(Ms(arrived[n] - pushed[n]).count());
    }
    return run;
}

double LatencyRun::Percentile(double q) const
{
    std::vector<double> sorted = latency;
    std::sort(sorted.begin(), sorted.end());
    // Needs at least one latency. Of 1831, q 0.99 picks index 1812, and q 1 gives 1831, which the
    // min brings back to 1830, the greatest.
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * static_cast<double>(sorted.size())))];
}

double LatencyRun::RecoveryMs() const
{
    double longest = 0;
    for (std::size_t s = 0; s < stalls.size(); ++s) {
        const double end = stalls[s].end;
        const double next = s + 1 < stalls.size() ? stalls[s + 1].start : arrived.back();
        // Stands if the backlog is not seen to clear before the next stall or the last arrival.
        double recovered = next;
        // Packets arrive in order: the first after the stall's end that came before its successor
        // was pushed left nothing queued.
        for (std::size_t n = 0; n < arrived.size() && arrived[n] < next; ++n) {
            // With a stall ending at 20 ms, a packet arriving at 24.0 whose successor is pushed at
            // 24.6 makes the recovery 4 ms.
            if (arrived[n] >= end && (n + 1 == arrived.size() || arrived[n] < pushed[n + 1])) {
                recovered = arrived[n];
                break;
            }
        }
        longest = std::max(longest, recovered - end);
    }
    return longest;
}

}  // namespace bench
