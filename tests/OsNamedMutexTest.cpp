// The user-wide named mutex: exclusion among threads and processes, recursion for its owner, the
// hand-over of a mutex whose owner died, and the folder it lives in, where no other user can take
// its name first.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "os/NamedMutex.h"
#include "support/NamedMutexChecks.h"
#include "support/TempDir.h"

namespace {

using os::NamedMutex;
using os::WaitResult;
namespace fs = std::filesystem;

// A child process that takes the mutex and holds it until it is told to let go, or killed.
class ChildHolder {
public:
    // The child only makes async-signal-safe calls: the test program has other threads.
    explicit ChildHolder(NamedMutex& mutex)
    {
        int report[2];
        int command[2];
        if (pipe(report) != 0 || pipe(command) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(report[0]);
            close(command[1]);  // so that the child ends when the parent does
            const char held = mutex.Wait(0) == WaitResult::Obtained ? 1 : 0;
            (void)!write(report[1], &held, 1);
            char go;
            (void)!read(command[0], &go, 1);
            if (held) mutex.Release();
            _exit(0);
        }
        close(report[1]);
        close(command[0]);
        commandFd = command[1];
        char held = 0;
        holding = pid > 0 && read(report[0], &held, 1) == 1 && held == 1;
        close(report[0]);
    }
    ~ChildHolder()
    {
        if (pid > 0) Kill();
        if (commandFd >= 0) close(commandFd);
    }
    ChildHolder(const ChildHolder&) = delete;
    ChildHolder& operator=(const ChildHolder&) = delete;

    bool Holding() const { return holding; }

    // True when the child released the mutex and exited normally.
    bool ReleaseAndExit()
    {
        const char go = 1;
        if (write(commandFd, &go, 1) != 1) return false;
        return Reap() == 0;
    }

    void Kill()
    {
        kill(pid, SIGKILL);
        Reap();
    }

private:
    int Reap()
    {
        int status = -1;
        waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }

    pid_t pid = -1;
    int commandFd = -1;
    bool holding = false;
};

// Runs `check` in a forked child, as `uid` when one is given (the test must be root then), and
// returns its exit status: 0 when it held. Unlike ChildHolder's, the child allocates: glibc keeps
// malloc usable across fork, and the mutex takes no other lock that a thread of ours may hold.
int InChild(const std::function<bool()>& check, std::optional<uid_t> uid = std::nullopt)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (uid && (setgid(*uid) != 0 || setuid(*uid) != 0)) _exit(2);
        _exit(check() ? 0 : 1);
    }
    int status = -1;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What Wait(0) gets from another process that opens the mutex by its name while we hold it.
bool AnotherProcessFindsItHeld(const std::string& name)
{
    return InChild([&name] { return NamedMutex(name.c_str()).Wait(0) == WaitResult::TimedOut; }) == 0;
}

mode_t ModeOf(const fs::path& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

uid_t OwnerOf(const fs::path& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
}

// Sets XDG_RUNTIME_DIR for the scope, or unsets it; puts back what was there.
class RuntimeDirScope {
public:
    explicit RuntimeDirScope(const char* value)
    {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) previous = old;
        if (value != nullptr) {
            setenv("XDG_RUNTIME_DIR", value, 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
    }
    ~RuntimeDirScope()
    {
        if (previous) {
            setenv("XDG_RUNTIME_DIR", previous->c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
    }
    RuntimeDirScope(const RuntimeDirScope&) = delete;
    RuntimeDirScope& operator=(const RuntimeDirScope&) = delete;

private:
    std::optional<std::string> previous;
};

constexpr const char* kNeedsRoot = "playing another user (chown, setuid) needs root";

// The folder where the mutexes of a user without a runtime directory live.
fs::path TempFolderOf(uid_t uid)
{
    return "/tmp/named-mutex.uid" + std::to_string(uid);
}

class OsNamedMutex : public ::testing::Test {
protected:
    // Never the module's name, and unique to this process and test: other runs go on beside us.
    const std::string name = "fpd_test_" + std::to_string(getpid()) + "_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string fileName = name + ".mutex";
    // A runtime directory of the test's own, private as the one systemd makes.
    const fs::path runtimeDir = fpdtest::FreshTempDir("fpd-runtime");
    const RuntimeDirScope runtime{runtimeDir.c_str()};
    // Another user, made up for this process: tests that play it (as root) must not meet others.
    const uid_t otherUser = 0x3F000000u + static_cast<uid_t>(getpid());

    void SetUp() override { fs::permissions(runtimeDir, fs::perms::owner_all, fs::perm_options::replace); }

    void TearDown() override
    {
        fs::remove_all(runtimeDir);
        fs::remove(TempFolderOf(geteuid()) / fileName);
        fs::remove_all(TempFolderOf(otherUser));
    }
};

TEST_F(OsNamedMutex, ExcludesThreadsWithObjectsOfTheSameName) { fpdtest::ExpectExcludesOtherThreads(name); }

TEST_F(OsNamedMutex, OwnerTakesItAgainAndReleasesOncePerWait) { fpdtest::ExpectTakenAgainByItsOwner(name); }

TEST_F(OsNamedMutex, ExcludesAnotherProcess)
{
    NamedMutex mutex(name.c_str());
    ASSERT_TRUE(mutex.IsValid());
    ChildHolder child(mutex);
    ASSERT_TRUE(child.Holding());

    EXPECT_EQ(mutex.Wait(60), WaitResult::TimedOut);
    ASSERT_TRUE(child.ReleaseAndExit());
    EXPECT_EQ(mutex.Wait(10000), WaitResult::Obtained);
    EXPECT_TRUE(mutex.Release());
}

TEST_F(OsNamedMutex, KilledHolderProcessAbandonsIt)
{
    NamedMutex mutex(name.c_str());
    ASSERT_TRUE(mutex.IsValid());
    ChildHolder child(mutex);
    ASSERT_TRUE(child.Holding());
    child.Kill();
    fpdtest::ExpectAbandonedThenNormal(mutex, name);
}

TEST_F(OsNamedMutex, ExitedHolderThreadAbandonsIt) { fpdtest::ExpectAbandonedByAnExitedThread(name); }

// Replaces a check of the object in /dev/shm, where every user may make names.
TEST_F(OsNamedMutex, LivesInTheRuntimeDirectoryWhereAnotherProcessFindsIt)
{
    NamedMutex mutex(name.c_str());
    ASSERT_TRUE(mutex.IsValid());
    const fs::path file = runtimeDir / fileName;
    EXPECT_TRUE(S_ISREG(ModeOf(file)));
    EXPECT_EQ(ModeOf(file) & 07777, 0600u);
    EXPECT_EQ(OwnerOf(file), geteuid());
    for (const fs::directory_entry& entry : fs::directory_iterator("/dev/shm"))
        EXPECT_EQ(entry.path().filename().string().find(name), std::string::npos) << entry.path();

    ASSERT_EQ(mutex.Wait(0), WaitResult::Obtained);
    EXPECT_TRUE(AnotherProcessFindsItHeld(name));
    EXPECT_TRUE(mutex.Release());
}

TEST_F(OsNamedMutex, RefusesAFileUnderItsNameThatIsNotTheUsersOwn)
{
    const fs::path file = runtimeDir / fileName;
    const fs::path target = runtimeDir / "target";
    const struct {
        const char* what;
        bool needsRoot;
        std::function<void()> plant;
    } cases[] = {
        {"a link, even to a file of ours",
         false,
         [&] {
             std::ofstream(target).put('x');
             fs::create_symlink(target, file);
         }},
        {"a file others may write",
         false,
         [&] {
             std::ofstream(file).put('x');
             fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write);
         }},
        {"a FIFO", false, [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }},
        {"another user's file",
         true,
         [&] {
             std::ofstream(file).put('x');
             ASSERT_EQ(chown(file.c_str(), otherUser, otherUser), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0) {
            std::cout << "skipped, " << kNeedsRoot << ": " << c.what << "\n";
            continue;
        }
        fs::remove(file);
        fs::remove(target);
        c.plant();
        NamedMutex mutex(name.c_str());
        EXPECT_FALSE(mutex.IsValid());
        EXPECT_EQ(mutex.Wait(0), WaitResult::Failed);
        if (fs::exists(target)) {
            EXPECT_EQ(fs::file_size(target), 1u) << "the link's target is left alone";
        }
    }
}

TEST_F(OsNamedMutex, PassesOverARuntimeDirectoryItCannotTrust)
{
    const fs::path ours = runtimeDir / "ours";
    const fs::path planted = runtimeDir / "planted";
    const struct {
        const char* what;
        bool needsRoot;
        std::function<std::optional<std::string>()> plant;  // XDG_RUNTIME_DIR's value, none to unset it
    } cases[] = {
        {"none", false, [] { return std::nullopt; }},
        {"an empty one", false, [] { return std::string(); }},
        {"a relative one", false,
         [&] {
             fs::create_directory(planted, ours);
             return fs::relative(planted).string();
         }},
        {"a link to a private folder of ours", false,
         [&] {
             fs::create_directory_symlink(ours, planted);
             return planted.string();
         }},
        {"one the group may write", false,
         [&] {
             fs::create_directory(planted, ours);
             fs::permissions(planted, fs::perms::owner_all | fs::perms::group_write);
             return planted.string();
         }},
        {"one everyone may write", false,
         [&] {
             fs::create_directory(planted, ours);
             fs::permissions(planted, fs::perms::all);
             return planted.string();
         }},
        {"a file", false,
         [&] {
             std::ofstream(planted).put('x');
             return planted.string();
         }},
        {"another user's", true,
         [&] {
             fs::create_directory(planted, ours);
             EXPECT_EQ(chown(planted.c_str(), otherUser, otherUser), 0);
             return planted.string();
         }},
    };
    fs::create_directory(ours);
    fs::permissions(ours, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path fallback = TempFolderOf(geteuid()) / fileName;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0) {
            std::cout << "skipped, " << kNeedsRoot << ": " << c.what << "\n";
            continue;
        }
        fs::remove_all(planted);
        fs::remove(fallback);
        const std::optional<std::string> value = c.plant();
        const RuntimeDirScope scope(value ? value->c_str() : nullptr);
        NamedMutex mutex(name.c_str());
        ASSERT_TRUE(mutex.IsValid());
        EXPECT_TRUE(S_ISREG(ModeOf(fallback))) << "in the user's own folder under /tmp";
        EXPECT_TRUE(fs::is_empty(ours)) << "nothing through the link";
        if (fs::is_directory(planted)) {
            EXPECT_TRUE(fs::is_empty(planted));
        }
    }
}

// Where the mutex used to live, another user could make its name first and keep this one out.
TEST_F(OsNamedMutex, AnotherUserCannotLockTheUserOut)
{
    if (geteuid() != 0) GTEST_SKIP() << kNeedsRoot;
    const fs::path squatted = "/dev/shm/" + name + ".mutex.uid" + std::to_string(otherUser);
    std::ofstream(squatted).put('x');
    ASSERT_EQ(chmod(squatted.c_str(), 0644), 0);
    ASSERT_EQ(chown(runtimeDir.c_str(), otherUser, otherUser), 0);
    const int status = InChild([this] { return NamedMutex(name.c_str()).Wait(0) == WaitResult::Obtained; }, otherUser);
    fs::remove(squatted);
    EXPECT_EQ(status, 0);
}

TEST_F(OsNamedMutex, WithoutARuntimeDirectoryTheUsersProcessesMeetInAFolderOfItsOwn)
{
    if (geteuid() != 0) GTEST_SKIP() << kNeedsRoot;
    const RuntimeDirScope none(nullptr);
    const fs::path folder = TempFolderOf(otherUser);
    // As the other user: made on first use, private, and found again by another process.
    const int status = InChild(
        [this] {
            NamedMutex mutex(name.c_str());
            return mutex.Wait(0) == WaitResult::Obtained && AnotherProcessFindsItHeld(name) && mutex.Release();
        },
        otherUser);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(S_ISDIR(ModeOf(folder)));
    EXPECT_EQ(ModeOf(folder) & 07777, 0700u);
    EXPECT_EQ(OwnerOf(folder), otherUser);
    EXPECT_EQ(OwnerOf(folder / fileName), otherUser);
    EXPECT_EQ(ModeOf(folder / fileName) & 07777, 0600u);
}

TEST_F(OsNamedMutex, WithoutARuntimeDirectoryRefusesAFolderUnderTmpThatIsNotTheUsersOwn)
{
    if (geteuid() != 0) GTEST_SKIP() << kNeedsRoot;
    const RuntimeDirScope none(nullptr);
    const fs::path folder = TempFolderOf(otherUser);
    const fs::path elsewhere = runtimeDir / "elsewhere";
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"made first by someone else", [&] { fs::create_directory(folder); }},
        {"the user's, but others may write to it",
         [&] {
             fs::create_directory(folder);
             fs::permissions(folder, fs::perms::all);
             EXPECT_EQ(chown(folder.c_str(), otherUser, otherUser), 0);
         }},
        {"a link to a private folder of the user's",
         [&] {
             fs::create_directory(elsewhere);
             fs::permissions(elsewhere, fs::perms::owner_all, fs::perm_options::replace);
             EXPECT_EQ(chown(elsewhere.c_str(), otherUser, otherUser), 0);
             fs::create_directory_symlink(elsewhere, folder);
         }},
    };
    // The other user must reach the link's target.
    fs::permissions(runtimeDir, fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::remove_all(elsewhere);
        c.plant();
        EXPECT_EQ(InChild([this] { return !NamedMutex(name.c_str()).IsValid(); }, otherUser), 0);
        if (fs::exists(elsewhere)) {
            EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing through the link";
        }
    }
}

TEST_F(OsNamedMutex, RefusesNamesThatAreNoObjectName)
{
    for (const char* bad : {"", "a/b"}) EXPECT_FALSE(NamedMutex(bad).IsValid()) << '"' << bad << '"';
    EXPECT_FALSE(NamedMutex(nullptr).IsValid());
}

}  // namespace
