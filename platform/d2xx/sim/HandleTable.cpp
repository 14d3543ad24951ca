/*
 * Issues handle values and maps them to devices, keeping closed handles' labels until the
 * numbering restarts.
 */
#include "HandleTable.h"

namespace d2xx::sim {

FT_HANDLE HandleTable::NewValue() {
    std::lock_guard<std::mutex> lock(mutex);
    // RestartNumbering leaves this counter alone, which is what keeps values unique.
    lastValue += 0x10;
    return reinterpret_cast<FT_HANDLE>(lastValue);
}

void HandleTable::Register(FT_HANDLE handle, Device device) {
    std::lock_guard<std::mutex> lock(mutex);
    handles[handle] = Lookup{std::move(device), ++lastLabel};
    ++openCount;
}

HandleTable::Lookup HandleTable::Find(FT_HANDLE handle) const {
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = handles.find(handle);
    return found == handles.end() ? Lookup{} : found->second;
}

HandleTable::Device HandleTable::Release(FT_HANDLE handle) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = handles.find(handle);
    if (found == handles.end() || !found->second.device) return nullptr;
    --openCount;
    // Moving the pointer out leaves the entry null but labelled, so a second Release returns null.
    // The caller gets the reference, so the device is not destroyed under this mutex.
    return std::move(found->second.device);
}

std::size_t HandleTable::OpenCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return openCount;
}

void HandleTable::RestartNumbering() {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = handles.begin(); it != handles.end();) {
        if (it->second.device) {
            it->second.label = 0;
            ++it;
        } else {
            // Closed handles are forgotten here, and Find then treats them like values never
            // issued.
            it = handles.erase(it);
        }
    }
    lastLabel = 0;
}

}  // namespace d2xx::sim
