#include "log/AppendFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log/NoLogLine.h"
#include "log/Utf8.h"
#include "os/Text.h"
#include "os/posix/FileLock.h"
#include "os/posix/UniqueFd.h"

namespace logging {
namespace {

// The bytes the path was made of: the inverse of os::AnsiToWideChars, so that a log directory
// reaches the file system exactly as the caller gave it. Wide text from elsewhere goes to UTF-8.
std::string NarrowPath(const std::wstring& path)
{
    std::string narrow(path.size() * kUtf8BytesPerWchar, '\0');
    std::size_t used = 0;
    for (std::size_t start = 0; start < path.size();) {
        if (os::IsEscapedByte(path[start])) {
            narrow[used++] = static_cast<char>(path[start++] - os::kEscapedByte);
            continue;
        }
        std::size_t end = start;
        while (end < path.size() && !os::IsEscapedByte(path[end])) ++end;
        used += EncodeUtf8(path.data() + start, end - start, &narrow[used]);
        start = end;
    }
    narrow.resize(used);
    return narrow;
}

// Refused links and FIFOs say what they are, not how the refusal reads (ELOOP, ENXIO).
std::string WhyNotOpened(const std::string& narrow, int error)
{
    struct stat info;
    if (lstat(narrow.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        return "not a regular file";
    return std::strerror(error);
}

// Null with `why` set when `narrow` cannot be opened or is no regular file.
std::FILE* OpenRegularFile(const std::string& narrow, std::string& why)
{
    // O_NONBLOCK: a FIFO without a reader fails at once instead of blocking until one comes; with a
    // reader it opens, and fstat refuses it. O_CLOEXEC: not inherited by exec'd programs.
    os::posix::UniqueFd fd(
        open(narrow.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd) {
        why = WhyNotOpened(narrow, errno);
        return nullptr;
    }
    struct stat info;
    if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        why = "not a regular file";
        return nullptr;
    }
    // Writes block as usual.
    const int flags = fcntl(fd.Get(), F_GETFL);
    std::FILE* file = nullptr;
    if (flags == -1 || fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) == -1 ||
        (file = fdopen(fd.Get(), "a")) == nullptr) {
        why = std::strerror(errno);
        return nullptr;
    }
    fd.Release();  // the FILE closes it
    return file;
}

}  // namespace

std::FILE* OpenForAppend(const std::wstring& path, bool sayWhy)
{
    const std::string narrow = NarrowPath(path);
    std::string why;
    std::FILE* file = OpenRegularFile(narrow, why);
    if (file == nullptr && sayWhy) SayNoLog(narrow, why);
    return file;
}

std::uint64_t FileSize(std::FILE* file)
{
    struct stat info;
    return fstat(fileno(file), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

std::FILE* RollOver(std::FILE* file, const std::wstring& path)
{
    const std::string narrow = NarrowPath(path);
    {
        const os::posix::FileLock lock(fileno(file));
        struct stat open;
        struct stat named;
        // lstat: a link planted under the name is not the file, whatever it points to.
        const bool stillNamed = lock.Locked() && fstat(fileno(file), &open) == 0 &&
                                lstat(narrow.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
                                open.st_ino == named.st_ino;
        // rename replaces an older rolled file in one step (a link under that name too, not what it
        // points to); writers that still hold the moved file notice by the check above and follow
        // to the new one.
        if (stillNamed) std::rename(narrow.c_str(), NarrowPath(path + kRolledSuffix).c_str());
    }
    std::fclose(file);
    return OpenForAppend(path, true);
}

}  // namespace logging
