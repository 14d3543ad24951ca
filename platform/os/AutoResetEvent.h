#pragma once
// An event that wakes one waiter and then resets itself, like a Win32 auto-reset event. Its
// Handle() is what the D2XX layer receives for event notification and signals through SignalEvent.

#include <cstdint>
#include <memory>

namespace os {

class AutoResetEvent {
public:
    AutoResetEvent();
    ~AutoResetEvent();
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    bool IsValid() const;
    void* Handle() const;
    void Set();
    // True when the event was signalled within timeoutMs (it is then reset); false on time-out.
    bool Wait(uint32_t timeoutMs);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// Signals the event behind a Handle(); a null handle is ignored.
void SignalEvent(void* handle);

}  // namespace os
