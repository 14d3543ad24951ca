#include "log/AppendFile.h"

#include <sys/stat.h>

#include <cwchar>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include "log/Utf8.h"

namespace logging {

namespace {

const wchar_t* const kRolledSuffix = L".1";

}  // namespace

#if defined(_WIN32)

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

}  // namespace

std::FILE* OpenForAppend(const std::wstring& path)
{
    // Shared for deleting too, so that another writer of the same log can move it aside while this
    // one holds it open (the C runtime's own open would refuse that). Not inherited by children.
    const HANDLE handle = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_WRONLY | _O_BINARY);
    if (fd == -1) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "ab");
    if (file == nullptr) _close(fd);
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
    const HANDLE named = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool stillNamed = named != INVALID_HANDLE_VALUE &&
                            SameFile(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))), named);
    if (named != INVALID_HANDLE_VALUE) CloseHandle(named);
    // Writers that still hold the moved file notice by the check above and follow to the new one.
    if (stillNamed) MoveFileExW(path.c_str(), rolled.c_str(), MOVEFILE_REPLACE_EXISTING);
    std::fclose(file);
    return OpenForAppend(path);
}

#else

namespace {

// The file system takes bytes: the locale's encoding, or UTF-8 for what the locale cannot express
// (in the "C" locale, anything beyond ASCII).
std::string NarrowPath(const std::wstring& path)
{
    std::mbstate_t state{};
    const wchar_t* rest = path.c_str();
    const std::size_t length = std::wcsrtombs(nullptr, &rest, 0, &state);
    if (length != static_cast<std::size_t>(-1)) {
        std::string narrow(length, '\0');
        state = std::mbstate_t{};
        rest = path.c_str();
        std::wcsrtombs(narrow.data(), &rest, length, &state);
        return narrow;
    }
    std::string narrow(path.size() * kUtf8BytesPerWchar, '\0');
    narrow.resize(EncodeUtf8(path.data(), path.size(), narrow.data()));
    return narrow;
}

}  // namespace

std::FILE* OpenForAppend(const std::wstring& path)
{
    return std::fopen(NarrowPath(path).c_str(), "ae");  // e: not inherited by exec'd programs
}

std::uint64_t FileSize(std::FILE* file)
{
    struct stat info;
    return fstat(fileno(file), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

std::FILE* RollOver(std::FILE* file, const std::wstring& path)
{
    const std::string narrow = NarrowPath(path);
    struct stat open;
    struct stat named;
    const bool stillNamed = fstat(fileno(file), &open) == 0 && stat(narrow.c_str(), &named) == 0 &&
                            open.st_dev == named.st_dev && open.st_ino == named.st_ino;
    // rename replaces an older rolled file in one step; writers that still hold the moved file
    // notice by the check above and follow to the new one.
    if (stillNamed) std::rename(narrow.c_str(), NarrowPath(path + kRolledSuffix).c_str());
    std::fclose(file);
    return OpenForAppend(path);
}

#endif

}  // namespace logging
