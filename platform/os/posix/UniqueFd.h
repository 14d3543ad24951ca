#pragma once
// Sole owner of one file descriptor; closes it exactly once.

#include <unistd.h>

#include <utility>

namespace os::posix {

class UniqueFd {
public:
    // Negative means none: the POSIX calls return -1 on failure.
    explicit UniqueFd(int fd = -1) : fd(fd < 0 ? -1 : fd) {}
    ~UniqueFd()
    {
        if (fd >= 0) close(fd);
    }
    UniqueFd(UniqueFd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            if (fd >= 0) close(fd);
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fd; }
    explicit operator bool() const { return fd >= 0; }
    // Hands the descriptor to a new owner (a FILE, say), which closes it from then on.
    int Release() { return std::exchange(fd, -1); }

private:
    int fd;
};

}  // namespace os::posix
