#pragma once
// Where a byte the host read lies in the stream as the capture has it. The two differ by what the
// driver threw away before the host could read it (at each unplug and reopening) and by the bytes
// the replay cut. Thread-safe: the reconnect is heard on the link monitor's thread.

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace fpdconn {

class StreamOffsets {
public:
    // `cuts`: offset and length of each span the replay cut, in the stream.
    explicit StreamOffsets(std::vector<std::pair<uint64_t, uint64_t>> cuts);

    // Just after an unplug, with what the host had read by then; the host reads nothing more until
    // the module reopens the device.
    void Unplugged(uint64_t hostRead);
    // When the module reports the reconnect, with all the driver has thrown away so far: it has
    // purged its queue on reopening, and throws nothing more away until the next unplug.
    void Reconnected(uint64_t driverDiscarded);

    // Of the byte at `hostOffset` in what the host read; `driverDiscarded` stands for a reconnect
    // not (yet) reported.
    uint64_t StreamOffset(uint64_t hostOffset, uint64_t driverDiscarded) const;

private:
    struct Unplug {
        uint64_t hostRead;
        uint64_t discardedAfter;
        bool back;
    };

    std::vector<std::pair<uint64_t, uint64_t>> cuts;  // ascending
    mutable std::mutex lock;
    std::vector<Unplug> unplugs;
};

}  // namespace fpdconn
