#pragma once
// The stretch of the demo's stream that unplugging the detector may cost: from the unplug until the
// connection reports CONN_STATE_CONNECTED again. The frames in flight then (in the driver's queue,
// in the ring, or produced while the module had no device open) may be lost; a sequence gap made
// of such frames is the loss's. Any other gap is a fault. Thread-safe.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace fpdconn {

class LossWindow {
public:
    using Clock = std::chrono::steady_clock;

    // Just before the detector is unplugged.
    void Begin();
    // On the reconnect; `producing` is the frame the detector is writing at that moment.
    void End(uint32_t producing);

    // Whether a gap seen now, frame `received` where `expected` was due, lies in the window: it
    // is seen after the unplug and skips forward over frames produced before the reconnect.
    bool Covers(uint32_t expected, uint32_t received) const;

    // From the unplug to the reconnect, once both happened.
    std::optional<Clock::duration> Duration() const;

private:
    enum class Phase { Before, Open, Closed };

    mutable std::mutex lock;
    Phase phase = Phase::Before;
    uint32_t lastProduced = 0;  // once Closed
    Clock::time_point begun;
    Clock::time_point ended;
};

}  // namespace fpdconn
