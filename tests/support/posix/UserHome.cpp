// Replaces glibc's getpwuid_r for the test program: the program's own definition comes before the C
// library's, and hands lookups on to it unless a test has set a home.

#include "../UserHome.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace fpdtest {
namespace {

// Set while a UserHomeScope lives: the home, or none for "no entry".
std::optional<std::optional<std::string>> g_home;

}  // namespace

UserHomeScope::UserHomeScope(std::optional<std::string> home) : previous(g_home)
{
    g_home = std::move(home);
}

UserHomeScope::~UserHomeScope()
{
    g_home = previous;
}

namespace {

// Not in the build folder: a checkout may lie where others may write (under /tmp, say), and no home
// may. Root, which plays other users whose homes lie below, takes a folder of /run that they may
// pass through; anyone else its real home, which every such check accepts.
std::filesystem::path HomesBase()
{
    if (geteuid() == 0) return "/run/ConnUSBfifo-test-homes";
    using Lookup = int (*)(uid_t, passwd*, char*, size_t, passwd**);
    static const auto real = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getpwuid_r"));
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (real(geteuid(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr)
        throw std::runtime_error("the test needs the running user's home");
    return std::filesystem::path(entry.pw_dir) / ".cache/ConnUSBfifo-test-homes";
}

}  // namespace

std::filesystem::path FreshHomesFolder()
{
    namespace fs = std::filesystem;
    const fs::path all = HomesBase();
    const fs::path dir =
        all / (std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Every folder made here is the user's alone to write (whatever the umask), and others' to pass.
    for (fs::path made = dir; made != all.parent_path(); made = made.parent_path())
        fs::permissions(made, fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
    return dir;
}

}  // namespace fpdtest

extern "C" int getpwuid_r(uid_t uid, passwd* entry, char* buffer, size_t size, passwd** result)
{
    using Lookup = int (*)(uid_t, passwd*, char*, size_t, passwd**);
    if (!fpdtest::g_home) {
        static const auto real = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getpwuid_r"));
        return real(uid, entry, buffer, size, result);
    }
    *result = nullptr;
    if (!*fpdtest::g_home) return 0;
    const std::string& home = **fpdtest::g_home;
    if (home.size() + 1 > size) return ERANGE;
    std::memcpy(buffer, home.c_str(), home.size() + 1);
    static char none[] = "";
    *entry = passwd{none, none, uid, static_cast<gid_t>(uid), none, buffer, none};
    *result = entry;
    return 0;
}
