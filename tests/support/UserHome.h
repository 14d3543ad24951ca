#pragma once
// The home that the password database names for a user, replaced for a test: the named mutex's
// folder is found under it, so a test can build a home of its own, and the tests that hold the
// module's mutex for long do not stall the test programs running beside them. POSIX only.

#include <filesystem>
#include <optional>
#include <string>

namespace fpdtest {

// For its life, every user's entry names `home` (none: the user has no entry); processes forked
// meanwhile inherit it. Not for threads: set it before any mutex is made.
class UserHomeScope {
public:
    explicit UserHomeScope(std::optional<std::string> home);
    ~UserHomeScope();
    UserHomeScope(const UserHomeScope&) = delete;
    UserHomeScope& operator=(const UserHomeScope&) = delete;

private:
    std::optional<std::optional<std::string>> previous;
};

// An empty folder of the running test's own, in which to build homes: unlike the temporary folder,
// one whose every component is writable by its owner only (not in the build folder, which may lie
// anywhere). Others may pass through it, to reach a home of theirs.
std::filesystem::path FreshHomesFolder();

}  // namespace fpdtest
