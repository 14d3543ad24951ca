#pragma once
// The handles the backend has issued. A handle is an opaque value, never a pointer the backend
// follows, so a stale or made-up one is recognised, not dereferenced; values are never reused in a
// process, so a closed handle stays invalid for good.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "FtdiDevice.h"

namespace d2xx::libftdi {

class OpenHandles {
public:
    FT_HANDLE Add(std::shared_ptr<FtdiDevice> device);
    // The device, kept alive for the caller's call; null when the handle is not open.
    std::shared_ptr<FtdiDevice> Find(FT_HANDLE handle) const;
    std::shared_ptr<FtdiDevice> Remove(FT_HANDLE handle);
    // The list record of the live device at `address`: flagged opened, with its handle.
    std::optional<FT_DEVICE_LIST_INFO_NODE> RecordAt(UsbAddress address) const;

private:
    mutable std::mutex mutex;
    std::unordered_map<FT_HANDLE, std::shared_ptr<FtdiDevice>> open;
    uintptr_t lastValue = 0x20000;
};

}  // namespace d2xx::libftdi
