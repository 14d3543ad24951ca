// The threads of this process, from a snapshot of the system's threads.

#include <windows.h>

#include <tlhelp32.h>

#include "FaultProbes.h"
#include "os/win32/UniqueHandle.h"

namespace fpdtest {

std::size_t ThreadCount()
{
    const os::win32::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    std::size_t count = 0;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot.Get(), &entry); more; more = Thread32Next(snapshot.Get(), &entry))
        count += entry.th32OwnerProcessID == self;
    return count;
}

}  // namespace fpdtest
