#pragma once
// Probes for what a failure or a long run may leave behind: the module's named mutex owned, threads
// still running.

#include <cstddef>
#include <future>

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

// The threads of this process; each system counts them its own way (support/posix/ThreadCount.cpp,
// windows/support/ThreadCount.cpp).
std::size_t ThreadCount();

}  // namespace fpdtest
