/*
 * Maps issued handle values to shared devices, with one mutex around each access. Add issues a
 * value, Find lends the device out, and Remove passes the table's reference to the caller, who can
 * then close the device outside the lock.
 */
#include "OpenHandles.h"

namespace d2xx::libftdi {

FT_HANDLE OpenHandles::Add(std::shared_ptr<FtdiDevice> device) {
    std::lock_guard<std::mutex> lock(mutex);
    // Counts up in steps of 0x10 and is never wound back: the first handle is 0x20010, the next
    // 0x20020.
    lastValue += 0x10;
    const FT_HANDLE handle = reinterpret_cast<FT_HANDLE>(lastValue);
    open.emplace(handle, std::move(device));
    return handle;
}

std::shared_ptr<FtdiDevice> OpenHandles::Find(FT_HANDLE handle) const {
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = open.find(handle);
    return found == open.end() ? nullptr : found->second;
}

std::shared_ptr<FtdiDevice> OpenHandles::Remove(FT_HANDLE handle) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = open.find(handle);
    if (found == open.end()) return nullptr;
    // Moved out before the erase, which would otherwise drop the table's reference with the lock
    // held.
    std::shared_ptr<FtdiDevice> device = std::move(found->second);
    open.erase(found);
    return device;
}

std::optional<FT_DEVICE_LIST_INFO_NODE> OpenHandles::RecordAt(UsbAddress address) const {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [handle, device] : open) {
        // A dead handle's address may since belong to another device.
        if (!(device->Address() == address) || !device->IsLive()) continue;
        FT_DEVICE_LIST_INFO_NODE record = device->Record();
        record.Flags |= FT_FLAGS_OPENED;
        record.ftHandle = handle;
        return record;
    }
    return std::nullopt;
}

}  // namespace d2xx::libftdi
