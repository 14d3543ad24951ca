#include "os/posix/PrivateDirectory.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace os::posix {
namespace {

// Each directory is checked through its descriptor and the next one opened relative to it, so a
// rename or a link planted after a check changes nothing.
bool IsSound(int dir, bool mustBeOwn)
{
    struct stat info;
    if (fstat(dir, &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    const bool owner = info.st_uid == geteuid() || (!mustBeOwn && info.st_uid == 0);
    return owner && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// O_PATH: a home's parents may let the user pass without letting it read them.
UniqueFd OpenBelow(int dir, const char* name)
{
    return UniqueFd(openat(dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::optional<std::string> HomeOfEffectiveUser()
{
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    passwd entry;
    passwd* found = nullptr;
    int error;
    while ((error = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (error != 0 || found == nullptr || entry.pw_dir == nullptr || entry.pw_dir[0] != '/') return std::nullopt;
    return std::string(entry.pw_dir);
}

// The components of an absolute path; none when one of them is "." or "..", which would lead
// elsewhere than the path says.
std::optional<std::vector<std::string>> Components(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, end - start);
        if (part == "." || part == "..") return std::nullopt;
        if (!part.empty()) parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

}  // namespace

UniqueFd OpenPrivateDirectory()
{
    const std::optional<std::string> home = HomeOfEffectiveUser();
    if (!home) return UniqueFd();
    const std::optional<std::vector<std::string>> existing = Components(*home);
    if (!existing) return UniqueFd();
    UniqueFd dir(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir || !IsSound(dir.Get(), false)) return UniqueFd();
    for (const std::string& part : *existing) {
        dir = OpenBelow(dir.Get(), part.c_str());
        if (!dir || !IsSound(dir.Get(), false)) return UniqueFd();
    }
    const char* const made[] = {".local", "state", "ConnUSBfifo"};
    for (std::size_t i = 0; i < std::size(made); ++i) {
        const char* part = made[i];
        const bool last = i + 1 == std::size(made);
        // The umask may have taken rights the user needs, never given any to others. No one but
        // the user and root can put a link in its place before the chmod: the parent is sound.
        if (mkdirat(dir.Get(), part, S_IRWXU) == 0) {
            if (fchmodat(dir.Get(), part, S_IRWXU, 0) != 0) return UniqueFd();
        } else if (errno != EEXIST) {
            return UniqueFd();
        }
        dir = OpenBelow(dir.Get(), part);
        if (!dir || !IsSound(dir.Get(), last)) return UniqueFd();
    }
    return dir;
}

}  // namespace os::posix
