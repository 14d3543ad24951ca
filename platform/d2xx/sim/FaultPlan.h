#pragma once
// The faults injected into the bus's D2XX calls, queued per function in the order injected.

#include <array>
#include <deque>
#include <mutex>
#include <optional>

#include "FnCount.h"

namespace d2xx::sim {

class FaultPlan {
public:
    void Add(Fn fn, Fault fault, unsigned skip, unsigned count);
    // Counts one call of `fn` and returns the fault that hits it, if any.
    std::optional<Fault> Next(Fn fn);
    void Clear();

private:
    struct Rule {
        Fault fault;
        unsigned skip;   // calls still to pass unharmed
        unsigned count;  // calls still to hit; 0: every one
    };

    std::mutex mutex;
    std::array<std::deque<Rule>, kFnCount> rules;
};

}  // namespace d2xx::sim
