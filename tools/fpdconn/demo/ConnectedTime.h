#pragma once
// How long the connection has been connected, from Open's success and the module's notifications.
// Thread-safe: the notifications come on the link monitor's thread.

#include <chrono>
#include <mutex>
#include <optional>

namespace fpdconn {

class ConnectedTime {
public:
    using Clock = std::chrono::steady_clock;

    void Connected();     // repeated calls while connected change nothing
    void Disconnected();  // lost or closed; likewise
    double Seconds() const;

private:
    mutable std::mutex lock;
    std::optional<Clock::time_point> since;  // while connected
    Clock::duration total{};                 // of the spells that ended
};

}  // namespace fpdconn
