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

// When a packet due at `due` may go: at the end of the stall it falls in, else when due.
Ms Release(Ms due, const LatencySchedule& schedule)
{
    if (schedule.stall.count() == 0) return due;
    const Ms period = schedule.every.count() == 0 ? Ms(schedule.pacing) + Ms(schedule.stall) : Ms(schedule.every);
    const Ms stallStart = period * static_cast<double>(static_cast<uint64_t>(due / period));
    return due < stallStart + schedule.stall ? stallStart + schedule.stall : due;
}

}  // namespace

LatencyRun MeasureLatency(const LatencySchedule& schedule)
{
    const uint32_t size = schedule.packet;
    const uint32_t count = static_cast<uint32_t>(kChipRate * std::chrono::duration<double>(schedule.pacing).count() / size);
    LatencyRun run;
    std::vector<Clock::time_point> pushed(count);
    std::vector<Clock::time_point> arrived(count);
    CountingHandler handler(count);
    handler.NoteArrivals(arrived);
    SimConnection link(handler);
    if (link.OpenStatus() != CONN_OK) {
        run.error = "the connection did not open";
        return run;
    }
    std::vector<uint8_t> packet(size);
    for (uint32_t i = kHeader; i < size - kSeal; ++i) packet[i] = static_cast<uint8_t>(i);

    run.due.resize(count);
    const auto start = Clock::now();
    for (uint32_t n = 0; n < count; ++n) {
        run.due[n] = Ms(std::chrono::duration<double>(static_cast<double>(n) * size / kChipRate)).count();
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(Release(Ms(run.due[n]), schedule)));
        StartPacket(packet.data(), n, size);
        Seal(packet.data(), size);
        link.Detector().Push(packet.data(), size);
        pushed[n] = Clock::now();
    }
    run.pushingMs = Ms(Clock::now() - start).count();
    if (!WaitUntil([&] { return handler.packets.load() >= count; }) || handler.bad.load() != 0) {
        run.error = "packets were lost or corrupted";
        return run;
    }
    for (uint32_t n = 0; n < count; ++n) {
        run.arrived.push_back(Ms(arrived[n] - start).count());
        run.latency.push_back(Ms(arrived[n] - pushed[n]).count());
    }
    if (schedule.stall.count() > 0) {
        const Ms last(run.due.back());
        const Ms period = schedule.every.count() == 0 ? last + Ms(1) : Ms(schedule.every);
        for (Ms at{}; at <= last; at += period) run.stalls.push_back({at.count(), (at + Ms(schedule.stall)).count()});
    }
    return run;
}

double LatencyRun::Percentile(double q) const
{
    std::vector<double> sorted = latency;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * static_cast<double>(sorted.size())))];
}

double LatencyRun::RecoveryMs(double boundMs) const
{
    double longest = 0;
    for (std::size_t s = 0; s < stalls.size(); ++s) {
        const double end = stalls[s].end;
        const double next = s + 1 < stalls.size() ? stalls[s + 1].start : arrived.back();
        double recovered = next;
        for (std::size_t n = 0; n < due.size() && due[n] < next; ++n) {
            if (due[n] >= end && latency[n] <= boundMs) {
                recovered = arrived[n];
                break;
            }
        }
        longest = std::max(longest, recovered - end);
    }
    return longest;
}

}  // namespace bench
