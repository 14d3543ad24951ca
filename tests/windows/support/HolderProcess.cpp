/*
 * Runs a helper program that takes a named mutex, and steers it through two events named after
 * that mutex. The constructor creates the events first and the process last. Holding waits for the
 * first event, LetGo sets the second and waits for the exit, and Kill terminates. When an event or
 * the process cannot be created the process handle stays null, and every method returns at once.
 */
#include "support/HolderProcess.h"

#include <windows.h>

#include <string>
#include <vector>

#include "os/win32/UniqueHandle.h"

namespace fpdtest {
namespace {

constexpr DWORD kDeadlineMs = 60000;  // generous: the machine may be busy

using os::win32::UniqueHandle;

std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());  // the names are ASCII
}

std::wstring HolderPath()
{
    std::vector<wchar_t> path(MAX_PATH);
    // A result equal to the buffer size means the path was cut off, so the buffer doubles: 260,
    // 520 and so on.
    while (GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())) == path.size())
        path.resize(path.size() * 2);
    std::wstring folder(path.data());
    return folder.substr(0, folder.find_last_of(L'\\') + 1) + L"fpd_mutex_holder.exe";
}

HANDLE NewEvent(const std::string& name)
{
    // Manual reset, initially unset: once set it stays set, so Holding can be asked repeatedly.
    return CreateEventW(nullptr, TRUE, FALSE, (L"Local\\" + Wide(name)).c_str());
}

// The holder's process handle, null when it could not be started.
HANDLE StartHolder(const std::string& mutexName, HolderProcess::Leaving leaving)
{
    std::wstring command = L"\"" + HolderPath() + L"\" " + Wide(mutexName) +
                           (leaving == HolderProcess::Leaving::Releasing ? L" release" : L" keep");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // CreateProcessW may write into the command line, hence the mutable string.
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
        return nullptr;
    CloseHandle(started.hThread);
    return started.hProcess;
}

}  // namespace

struct HolderProcess::Impl {
    // The events exist before the holder starts, which only opens them.
    Impl(const std::string& name, Leaving leaving)
        : held(NewEvent(name + ".held")), go(NewEvent(name + ".go")),
          process(held && go ? StartHolder(name, leaving) : nullptr)
    {
    }

    // Declaration order matters: process is initialised last because its initialiser reads the two
    // events.
    const UniqueHandle held;
    const UniqueHandle go;
    const UniqueHandle process;
};

HolderProcess::HolderProcess(const std::string& mutexName, Leaving leaving)
    : impl(std::make_unique<Impl>(mutexName, leaving))
{
}

HolderProcess::~HolderProcess()
{
    Kill();
}

bool HolderProcess::Holding() const
{
    if (!impl->process) return false;
    // Held, or the holder ended without getting there.
    const HANDLE either[] = {impl->held.Get(), impl->process.Get()};
    // When both are signalled the lower index wins, so a holder that got the mutex and then ended
    // still counts. A time-out gives false.
    return WaitForMultipleObjects(2, either, FALSE, kDeadlineMs) == WAIT_OBJECT_0;
}

bool HolderProcess::LetGo()
{
    if (!impl->process) return false;
    SetEvent(impl->go.Get());
    DWORD code = 1;
    return WaitForSingleObject(impl->process.Get(), kDeadlineMs) == WAIT_OBJECT_0 &&
           GetExitCodeProcess(impl->process.Get(), &code) && code == 0;
}

void HolderProcess::Kill()
{
    if (!impl->process) return;
    TerminateProcess(impl->process.Get(), 9);
    // TerminateProcess only starts the ending; the wait makes sure the process is gone on return.
    WaitForSingleObject(impl->process.Get(), kDeadlineMs);
}

}  // namespace fpdtest
