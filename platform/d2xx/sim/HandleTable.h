#pragma once
// The handles the bus has issued. A handle is an opaque value, never a pointer the bus would
// follow, so a stale or made-up one is recognised, not dereferenced; values are never reused in a
// process, so a closed handle stays invalid for good.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "SimBus.h"

namespace d2xx::sim {

class HandleTable {
public:
    using Device = std::shared_ptr<DeviceState>;

    struct Lookup {
        Device device;       // null unless the handle is open
        unsigned label = 0;  // its number in the journal; 0: not issued since the last restart
    };

    // A value no handle had before; it becomes one once registered.
    FT_HANDLE NewValue();
    // Numbers the handle in the order of registration, from 1 after a restart.
    void Register(FT_HANDLE handle, Device device);
    Lookup Find(FT_HANDLE handle) const;
    // Closes the handle; the device it was open on, or null when it was not open.
    Device Release(FT_HANDLE handle);
    std::size_t OpenCount() const;
    // Numbers from 1 again; handles open now stay open but lose their number.
    void RestartNumbering();

private:
    mutable std::mutex mutex;
    std::unordered_map<FT_HANDLE, Lookup> handles;  // open ones, and closed ones still numbered
    uintptr_t lastValue = 0x10000;
    unsigned lastLabel = 0;
    std::size_t openCount = 0;
};

}  // namespace d2xx::sim
