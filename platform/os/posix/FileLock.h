#pragma once
// An exclusive flock on an open file for a scope: advisory, among the processes that take it on the
// same file (not the same name), and dropped by the kernel when the holder dies.

#include <sys/file.h>

namespace os::posix {

class FileLock {
public:
    explicit FileLock(int fd) : fd(fd), locked(flock(fd, LOCK_EX) == 0) {}
    ~FileLock()
    {
        if (locked) flock(fd, LOCK_UN);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool Locked() const { return locked; }

private:
    int fd;
    bool locked;
};

}  // namespace os::posix
