// The mutex lives in a file "<name>.mutex" of the user's private folder, mapped by every process
// that opens it: a robust, recursive, process-shared pthread mutex, so that the kernel hands it on
// when its owner dies. The folder, not the name, keeps other users out: in a folder anyone may
// write to, whoever makes the name first would own the mutex. Where the user has no sound folder,
// the mutex keeps apart the threads of this process only: a lock-out by another user would be
// worse than two processes listing devices at once.

#include "os/NamedMutex.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "os/posix/Deadline.h"
#include "os/posix/FileLock.h"
#include "os/posix/PrivateDirectory.h"
#include "os/posix/UniqueFd.h"

namespace os {
namespace {

// Changes whenever the layout of Shared changes, so that a segment of another layout is rebuilt.
constexpr uint32_t kLayoutMagic = 0x4E4D5801u;

struct Shared {
    uint32_t magic;  // kLayoutMagic once `mutex` is initialised; read and written under flock only
    pthread_mutex_t mutex;
};

// Created if missing; a link under the name is not followed.
posix::UniqueFd OpenMutexFile(int folder, const char* name)
{
    return posix::UniqueFd(openat(folder, (std::string(name) + ".mutex").c_str(),
                                  O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
}

bool InitMutex(pthread_mutex_t* mutex)
{
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return false;
    const bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
                    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
                    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                    pthread_mutex_init(mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}

// Maps the segment, initialising it first if no one has. The flock makes "check, size and init"
// atomic among processes opening it at the same time, and dies with a process that crashes inside.
Shared* MapShared(int fd)
{
    const posix::FileLock lock(fd);
    if (!lock.Locked()) return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0) return nullptr;
    // Only our own regular file that no one else may write: anything else may be controlled by
    // someone else.
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return nullptr;
    if (static_cast<std::size_t>(info.st_size) < sizeof(Shared)) {
        // The umask may have narrowed the mode so far that the user could not open it again.
        if (fchmod(fd, S_IRUSR | S_IWUSR) != 0 || ftruncate(fd, sizeof(Shared)) != 0) return nullptr;
    }
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) return nullptr;
    auto* shared = static_cast<Shared*>(memory);
    // A process that died between ftruncate and here left the magic unset, so this also repairs it.
    if (shared->magic != kLayoutMagic) {
        if (!InitMutex(&shared->mutex)) {
            munmap(memory, sizeof(Shared));
            return nullptr;
        }
        shared->magic = kLayoutMagic;
    }
    return shared;
}

// One segment per name for the process's life: a thread may end holding it, and the next waiter
// must find it still there.
Shared* ProcessOwnShared(const char* name)
{
    static std::mutex lock;
    static auto* const byName = new std::map<std::string, Shared*>();  // never freed, see above
    const std::lock_guard<std::mutex> guard(lock);
    Shared*& shared = (*byName)[name];
    if (shared == nullptr) {
        auto* made = new Shared{kLayoutMagic, {}};
        if (!InitMutex(&made->mutex)) {
            delete made;
            return nullptr;
        }
        shared = made;
        std::fprintf(stderr,
                     "ConnUSBfifo: no sound folder for the named mutex \"%s\" (.local/state/ConnUSBfifo in the "
                     "user's home); it keeps out this process's other connections only\n",
                     name);
    }
    return shared;
}

}  // namespace

struct NamedMutex::Impl {
    Shared* shared = nullptr;
    bool mapped = false;  // else the process's own segment, never unmapped
    // Waits minus Releases that succeeded through this object.
    std::atomic<long> holds{0};

    ~Impl()
    {
        // While a thread still holds it through this mapping, the kernel's robust list of that
        // thread points into it; unmapping would keep the kernel from handing the mutex on when
        // the thread dies, so the mapping is left to the process instead.
        if (mapped && holds.load() == 0) munmap(shared, sizeof(Shared));
    }
};

NamedMutex::NamedMutex(const char* name) : impl(std::make_unique<Impl>())
{
    if (name == nullptr || *name == '\0' || std::strchr(name, '/') != nullptr) return;
    const posix::UniqueFd folder = posix::OpenPrivateDirectory();
    if (!folder) {
        impl->shared = ProcessOwnShared(name);
        return;
    }
    const posix::UniqueFd file = OpenMutexFile(folder.Get(), name);
    if (!file) return;
    impl->shared = MapShared(file.Get());
    impl->mapped = impl->shared != nullptr;
}

NamedMutex::~NamedMutex() = default;

bool NamedMutex::IsValid() const
{
    return impl->shared != nullptr;
}

WaitResult NamedMutex::Wait(uint32_t timeoutMs)
{
    if (impl->shared == nullptr) return WaitResult::Failed;
    pthread_mutex_t* mutex = &impl->shared->mutex;
    int result;
    if (timeoutMs == kInfinite) {
        result = pthread_mutex_lock(mutex);
    } else if (timeoutMs == 0) {
        result = pthread_mutex_trylock(mutex);
    } else {
        const timespec deadline = posix::DeadlineAfterMs(CLOCK_REALTIME, timeoutMs);
        result = pthread_mutex_timedlock(mutex, &deadline);
    }
    switch (result) {
    case 0:
        ++impl->holds;
        return WaitResult::Obtained;
    case EOWNERDEAD:
        // We own it now; marking it consistent keeps it usable after our Release.
        if (pthread_mutex_consistent(mutex) != 0) {
            pthread_mutex_unlock(mutex);
            return WaitResult::Failed;
        }
        ++impl->holds;
        return WaitResult::Abandoned;
    case EBUSY:
    case ETIMEDOUT:
        return WaitResult::TimedOut;
    default:
        return WaitResult::Failed;
    }
}

bool NamedMutex::Release()
{
    if (impl->shared == nullptr) return false;
    // The mutex itself refuses a thread that does not own it (EPERM).
    if (pthread_mutex_unlock(&impl->shared->mutex) != 0) return false;
    --impl->holds;
    return true;
}

}  // namespace os
