#include "log/AppendFile.h"

#include <sys/stat.h>

#include <cwchar>

#include "log/Utf8.h"

namespace logging {

namespace {

const wchar_t* const kRolledSuffix = L".1";

}  // namespace

#if defined(_WIN32)

std::FILE* OpenForAppend(const std::wstring& path)
{
    return _wfopen(path.c_str(), L"abN");  // N: not inherited by child processes
}

std::uint64_t FileSize(std::FILE* file)
{
    struct _stat64 info;
    return _fstat64(_fileno(file), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

std::FILE* RollOver(std::FILE* file, const std::wstring& path)
{
    // Windows renames neither an open file nor onto an existing one; whichever writer of a shared
    // log gets here first moves it, the others find it moved already and only reopen.
    std::fclose(file);
    const std::wstring rolled = path + kRolledSuffix;
    _wremove(rolled.c_str());
    _wrename(path.c_str(), rolled.c_str());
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
