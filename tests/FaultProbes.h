#pragma once
// Probes for what a failure or a long run may leave behind: the module's named mutex owned, threads
// still running.

#include <filesystem>
#include <future>
#include <iterator>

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

// The threads of this process.
inline std::size_t ThreadCount()
{
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

}  // namespace fpdtest
