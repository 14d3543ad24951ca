#include "os/posix/PrivateDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace os::posix {
namespace {

// The directory itself is checked through the descriptor, so a rename after the check changes
// nothing: everything after is made relative to it.
UniqueFd OpenIfTrustworthy(const char* path)
{
    UniqueFd dir(open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    if (!dir || fstat(dir.Get(), &info) != 0) return UniqueFd();
    const bool trustworthy =
        S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    return trustworthy ? std::move(dir) : UniqueFd();
}

UniqueFd OpenRuntimeDirectory()
{
    // Relative or empty: not a place every process of the user finds again.
    const char* path = std::getenv("XDG_RUNTIME_DIR");
    if (path == nullptr || path[0] != '/') return UniqueFd();
    return OpenIfTrustworthy(path);
}

UniqueFd OpenOwnTempDirectory()
{
    const std::string path = "/tmp/named-mutex.uid" + std::to_string(geteuid());
    // /tmp is sticky, so a folder made here stays ours and in place; the umask may have taken
    // rights the user needs, never given any to others.
    if (mkdir(path.c_str(), S_IRWXU) == 0 && chmod(path.c_str(), S_IRWXU) != 0) return UniqueFd();
    return OpenIfTrustworthy(path.c_str());
}

}  // namespace

UniqueFd OpenPrivateDirectory()
{
    UniqueFd runtime = OpenRuntimeDirectory();
    return runtime ? std::move(runtime) : OpenOwnTempDirectory();
}

}  // namespace os::posix
