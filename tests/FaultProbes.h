#pragma once
// Probes for what a failure or a long run may leave behind: the module's named mutex owned, threads
// still running, D2XX calls behind a close.

#include <cstddef>
#include <future>
#include <string>
#include <vector>

#include "d2xx/sim/SimBus.h"
#include "os/NamedMutex.h"

namespace fpdtest {

// True when another thread obtains the module's named mutex: one that the calling thread owns
// would not show from here, since the mutex is recursive. Test programs running beside this one
// take it too, for moments, hence the generous wait; an owner that died shows as abandoned.
inline bool NamedMutexIsFree()
{
    return std::async(std::launch::async, [] {
               os::NamedMutex mutex("Conn_USB_Fifo");
               const os::WaitResult result = mutex.Wait(10000);
               if (result == os::WaitResult::Obtained || result == os::WaitResult::Abandoned) mutex.Release();
               return result == os::WaitResult::Obtained;
           })
        .get();
}

// The simulated bus's journal after the FT_Close of `handle` ("h1"), as text: a worker that ran on
// behind the close shows here (the receive worker polls every 10 ms), on this handle or on none.
// Empty while the handle is open.
inline std::vector<std::string> CallsAfterClose(const std::string& handle)
{
    std::vector<std::string> after;
    bool closed = false;
    for (const d2xx::sim::Call& call : d2xx::sim::SimBus::Instance().Journal()) {
        if (closed) after.push_back(call.ToString());
        closed |= call.fn == d2xx::sim::Fn::Close && call.args == handle;
    }
    return after;
}

// The threads of this process; each system counts them its own way (support/posix/ThreadCount.cpp,
// windows/support/ThreadCount.cpp).
std::size_t ThreadCount();

}  // namespace fpdtest
