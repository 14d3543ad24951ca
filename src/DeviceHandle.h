#pragma once
// Sole owner of one open D2XX handle; closes it exactly once.

#include <atomic>

#include "d2xx/D2xx.h"

class DeviceHandle {
public:
    DeviceHandle() = default;
    explicit DeviceHandle(FT_HANDLE handle) : handle(handle) {}
    ~DeviceHandle() { Close(); }
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;

    FT_HANDLE Get() const { return handle.load(std::memory_order_acquire); }
    explicit operator bool() const { return Get() != nullptr; }
    // Takes ownership of `next`, closing the handle held before.
    void Reset(FT_HANDLE next = nullptr)
    {
        // Release: a thread that sees the handle sees it configured.
        if (FT_HANDLE previous = handle.exchange(next, std::memory_order_acq_rel)) FT_Close(previous);
    }
    void Close() { Reset(); }
    FT_HANDLE Release() { return handle.exchange(nullptr, std::memory_order_acq_rel); }

private:
    std::atomic<FT_HANDLE> handle{nullptr};
};
