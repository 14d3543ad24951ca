#pragma once
// A second process that holds a named mutex (holder/MutexHolder.cpp), for the tests across
// processes. Kept apart from <windows.h>, whose DWORD is not the D2XX declarations' one.

#include <memory>
#include <string>

namespace fpdtest {

class HolderProcess {
public:
    enum class Leaving { Releasing, Holding };

    // Starts the holder, from the test program's folder.
    HolderProcess(const std::string& mutexName, Leaving leaving);
    // Kills a holder still running.
    ~HolderProcess();
    HolderProcess(const HolderProcess&) = delete;
    HolderProcess& operator=(const HolderProcess&) = delete;

    // Waits until it holds the mutex; false when it cannot get it or did not start.
    bool Holding() const;
    // Lets it go and waits until it has exited; true when it exited normally.
    bool LetGo();
    // Ends it at once, as a crash would.
    void Kill();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace fpdtest
