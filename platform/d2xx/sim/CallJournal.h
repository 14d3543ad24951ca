#pragma once
// The bounded record of the D2XX calls made through the bus, oldest first.

#include <cstddef>
#include <mutex>
#include <string_view>
#include <vector>

#include "SimBus.h"

namespace d2xx::sim {

class CallJournal {
public:
    static constexpr std::size_t kCapacity = 100'000;

    void Record(Fn fn, std::string_view args, FT_STATUS status);
    std::vector<Call> Calls() const;
    void Clear();

private:
    mutable std::mutex mutex;
    std::vector<Call> calls;  // a ring once it holds kCapacity
    std::size_t oldest = 0;
};

}  // namespace d2xx::sim
