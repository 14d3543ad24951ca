// The second process of the tests across processes: takes the named mutex its command line names,
// says so, and waits to be let go; then it releases the mutex and exits, or exits still holding
// it, which abandons it.
//
//     fpd_mutex_holder <name> release|keep
//
// It talks through two events named after the mutex: it sets "Local\<name>.held" once it holds
// the mutex and waits for the test to set "Local\<name>.go". Exit code 0 when it held the mutex.

#include <windows.h>

#include <string>

#include "os/NamedMutex.h"
#include "os/win32/UniqueHandle.h"

int main(int argc, char** argv)
{
    if (argc != 3) return 2;
    const std::string name = argv[1];
    const bool release = std::string(argv[2]) == "release";
    const os::win32::UniqueHandle held(OpenEventA(EVENT_MODIFY_STATE, FALSE, ("Local\\" + name + ".held").c_str()));
    const os::win32::UniqueHandle go(OpenEventA(SYNCHRONIZE, FALSE, ("Local\\" + name + ".go").c_str()));
    if (!held || !go) return 3;

    os::NamedMutex mutex(name.c_str());
    if (mutex.Wait(0) != os::WaitResult::Obtained) return 1;
    SetEvent(held.Get());
    // Bounded, so that a holder whose test has died does not linger.
    WaitForSingleObject(go.Get(), 120000);
    if (release) mutex.Release();
    return 0;
}
