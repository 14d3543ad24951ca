#include "log/AppendFile.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <string>

#include "log/NoLogLine.h"
#include "log/Utf8.h"

namespace logging {
namespace {

// Which file a handle is open on: the volume and the file's index on it.
bool SameFile(HANDLE a, HANDLE b)
{
    BY_HANDLE_FILE_INFORMATION infoA;
    BY_HANDLE_FILE_INFORMATION infoB;
    return GetFileInformationByHandle(a, &infoA) && GetFileInformationByHandle(b, &infoB) &&
           infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
           infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow;
}

// An exclusive lock for a scope on one byte far beyond any log's end: Windows locks ranges, and
// a lock on bytes written would keep the other writers from appending.
class RangeLock {
public:
    explicit RangeLock(HANDLE file) : file(file)
    {
        locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, Range()) != 0;
    }
    ~RangeLock()
    {
        if (locked) UnlockFileEx(file, 0, 1, 0, Range());
    }
    RangeLock(const RangeLock&) = delete;
    RangeLock& operator=(const RangeLock&) = delete;
    bool Locked() const { return locked; }

private:
    OVERLAPPED* Range()
    {
        overlapped = OVERLAPPED{};
        overlapped.Offset = 0xFFFFFFFEu;
        overlapped.OffsetHigh = 0x7FFFFFFFu;
        return &overlapped;
    }

    HANDLE file;
    OVERLAPPED overlapped;
    bool locked;
};

// For standard error, which takes bytes.
std::string Utf8(const std::wstring& path)
{
    std::string utf8(path.size() * kUtf8BytesPerWchar, '\0');
    utf8.resize(EncodeUtf8(path.data(), path.size(), &utf8[0]));
    return utf8;
}

}  // namespace

std::FILE* OpenForAppend(const std::wstring& path, bool sayWhy)
{
    const auto say = [&](const std::string& why) {
        if (sayWhy) SayNoLog(Utf8(path), why);
    };
    // Shared for deleting too, so that another writer of the same log can move it aside while this
    // one holds it open (the C runtime's own open would refuse that). Not inherited by children.
    // Read access only for LockFileEx, which asks for it.
    const HANDLE handle =
        CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        say("Windows error " + std::to_string(GetLastError()));
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_WRONLY | _O_BINARY);
    if (fd == -1) {
        CloseHandle(handle);
        say("no C runtime descriptor for it");
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "ab");
    if (file == nullptr) {
        _close(fd);
        say("no C runtime stream for it");
    }
    return file;
}

std::uint64_t FileSize(std::FILE* file)
{
    struct _stat64 info;
    return _fstat64(_fileno(file), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

std::FILE* RollOver(std::FILE* file, const std::wstring& path)
{
    const std::wstring rolled = path + kRolledSuffix;
    const HANDLE open = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    {
        const RangeLock lock(open);
        const HANDLE named = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        const bool stillNamed = lock.Locked() && named != INVALID_HANDLE_VALUE && SameFile(open, named);
        if (named != INVALID_HANDLE_VALUE) CloseHandle(named);
        // Writers that still hold the moved file notice by the check above and follow to the new one.
        if (stillNamed) MoveFileExW(path.c_str(), rolled.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    std::fclose(file);
    return OpenForAppend(path, true);
}

}  // namespace logging
