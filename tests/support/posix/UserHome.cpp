// Replaces glibc's getpwuid_r for the test program: the program's own definition comes before the C
// library's, and hands lookups on to it unless a test has set a home.

#include "../UserHome.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

std::filesystem::path FreshHomesFolder()
{
    namespace fs = std::filesystem;
    const fs::path all = FPD_TEST_HOMES;
    const fs::path dir =
        all / (std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const fs::path& made : {all, dir})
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
