// The user-wide named mutex: exclusion among threads and processes, recursion for its owner, the
// hand-over of a mutex whose owner died, and the folder it lives in, under the user's home, where
// no other user can take its name first; without a sound one, it keeps the process's threads apart
// rather than lock the user out.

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
#include "support/UserHome.h"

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

constexpr const char* kNeedsRoot = "playing another user (chown, setuid) needs root";

class OsNamedMutex : public ::testing::Test {
protected:
    // Never the module's name, and unique to this process and test: other runs go on beside us.
    const std::string testName = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string name = "fpd_test_" + std::to_string(getpid()) + "_" + testName;
    const std::string fileName = name + ".mutex";
    // A home of the test's own, where the password database says the user's is.
    const fs::path base = fpdtest::FreshHomesFolder();
    const fs::path home = base / "home";
    const fs::path folder = home / ".local/state/ConnUSBfifo";
    const fpdtest::UserHomeScope homeScope{home.string()};
    // Another user, made up for this process: tests that play it (as root) must not meet others.
    const uid_t otherUser = 0x3F000000u + static_cast<uid_t>(getpid());

    void SetUp() override
    {
        fs::create_directory(home);
        fs::permissions(home, fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
    }

    void TearDown() override { fs::remove_all(base); }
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

// As another user when the test is root, since the folders made must be the user's and not root's.
TEST_F(OsNamedMutex, LivesInTheUsersHomeWhereEveryProcessOfTheUserFindsIt)
{
    const std::optional<uid_t> user = geteuid() == 0 ? std::optional<uid_t>(otherUser) : std::nullopt;
    if (user) {
        ASSERT_EQ(chown(home.c_str(), *user, *user), 0);
    }
    const fs::path elsewhere = base / "elsewhere";
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms::all);
    const int status = InChild(
        [&] {
            NamedMutex mutex(name.c_str());
            if (mutex.Wait(0) != WaitResult::Obtained) return false;
            // Whatever the environment says: all of the user's processes meet in one mutex.
            const int found = InChild([&] {
                setenv("XDG_RUNTIME_DIR", elsewhere.c_str(), 1);
                setenv("HOME", elsewhere.c_str(), 1);
                return NamedMutex(name.c_str()).Wait(0) == WaitResult::TimedOut;
            });
            return mutex.Release() && found == 0;
        },
        user);
    EXPECT_EQ(status, 0);
    const uid_t owner = user.value_or(geteuid());
    for (const fs::path& dir : {home / ".local", home / ".local/state", folder}) {
        EXPECT_TRUE(S_ISDIR(ModeOf(dir))) << dir;
        EXPECT_EQ(ModeOf(dir) & 07777, 0700u) << dir;
        EXPECT_EQ(OwnerOf(dir), owner) << dir;
    }
    EXPECT_TRUE(S_ISREG(ModeOf(folder / fileName)));
    EXPECT_EQ(ModeOf(folder / fileName) & 07777, 0600u);
    EXPECT_EQ(OwnerOf(folder / fileName), owner);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    for (const fs::directory_entry& entry : fs::directory_iterator("/dev/shm"))
        EXPECT_EQ(entry.path().filename().string().find(name), std::string::npos) << entry.path();
}

TEST_F(OsNamedMutex, RefusesAFileUnderItsNameThatIsNotTheUsersOwn)
{
    fs::create_directories(folder);
    const fs::path file = folder / fileName;
    const fs::path target = folder / "target";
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
            EXPECT_TRUE(fs::file_size(target) == 1u) << "the link's target is left alone";
        }
    }
}

// Where the path to the folder is not sound, the mutex says so in one line and keeps apart this
// process's threads only: another process does not see it held, and the user is not locked out.
TEST_F(OsNamedMutex, WithoutASoundFolderItSaysSoAndKeepsOutThisProcessOnly)
{
    const fs::path elsewhere = base / "elsewhere";
    const struct {
        const char* what;
        bool needsRoot;
        std::function<std::optional<std::string>()> plant;  // the home to give, none for no entry
    } cases[] = {
        {"no entry in the password database", false, [] { return std::nullopt; }},
        {"a relative home", false, [] { return std::string("home"); }},
        {"a home through \"..\"", false, [&] { return (base / "elsewhere/../home").string(); }},
        {"a component the group may write",
         false,
         [&] {
             fs::permissions(base, fs::perms::group_write, fs::perm_options::add);
             return home.string();
         }},
        {"a component everyone may write, sticky as /tmp is",
         false,
         [&] {
             fs::permissions(base, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::add);
             return home.string();
         }},
        {"a link in the home's path, to a private folder of ours",
         false,
         [&] {
             fs::create_directory_symlink(home, elsewhere);
             return elsewhere.string();
         }},
        {"a link where a folder is made, to a private folder of ours",
         false,
         [&] {
             fs::create_directory(elsewhere);
             fs::permissions(elsewhere, fs::perms::owner_all, fs::perm_options::replace);
             fs::create_directory_symlink(elsewhere, home / ".local");
             return home.string();
         }},
        {"its folder, which the group may write",
         false,
         [&] {
             fs::create_directories(folder);
             fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all, fs::perm_options::replace);
             return home.string();
         }},
        {"a component of another user's",
         true,
         [&] {
             EXPECT_EQ(chown(base.c_str(), otherUser, otherUser), 0);
             return home.string();
         }},
        {"its folder, another user's",
         true,
         [&] {
             fs::create_directories(folder);
             EXPECT_EQ(chown(folder.c_str(), otherUser, otherUser), 0);
             return home.string();
         }},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0) {
            std::cout << "skipped, " << kNeedsRoot << ": " << c.what << "\n";
            continue;
        }
        fs::remove_all(base);
        fs::create_directory(base);
        fs::permissions(base, fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
        SetUp();
        const std::string caseName = name + "_" + std::to_string(i++);
        const fpdtest::UserHomeScope scope(c.plant());
        ::testing::internal::CaptureStderr();
        NamedMutex mutex(caseName.c_str());
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("no sound folder for the named mutex \"" + caseName + "\""), std::string::npos) << said;
        // Another process of the user holds it: this one is not kept out, its threads are.
        ChildHolder child(mutex);
        ASSERT_TRUE(child.Holding());
        ASSERT_EQ(mutex.Wait(0), WaitResult::Obtained);
        EXPECT_EQ(fpdtest::TryFromOtherThread(caseName), WaitResult::TimedOut);
        EXPECT_TRUE(mutex.Release());
        EXPECT_TRUE(child.ReleaseAndExit());
        EXPECT_FALSE(fs::exists(folder / (caseName + ".mutex")));
        if (fs::is_directory(elsewhere) && !fs::is_symlink(elsewhere)) {
            EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing made through the link";
        }
    }
}

// The names where the mutex used to live (under /tmp, in /dev/shm, in a runtime directory another
// user controls) are taken first by another user: none of them keeps the user out.
TEST_F(OsNamedMutex, AnotherUserCannotLockTheUserOut)
{
    if (geteuid() != 0) GTEST_SKIP() << kNeedsRoot;
    const fs::path theirs = base / "theirs";
    fs::create_directory(theirs);
    ASSERT_EQ(chown(theirs.c_str(), otherUser, otherUser), 0);
    const fs::path oldFolder = "/tmp/named-mutex.uid" + std::to_string(geteuid());
    const bool oldFolderWasThere = fs::exists(fs::symlink_status(oldFolder));
    const std::vector<fs::path> squatted = {oldFolderWasThere ? fs::path() : oldFolder,
                                            "/dev/shm/" + fileName, theirs / fileName};
    fs::create_directories(folder);
    const int squatter = InChild(
        [&] {
            for (const fs::path& path : squatted) {
                if (path.empty()) continue;
                if (mkdir(path.c_str(), 0777) != 0) return false;
                chmod(path.c_str(), 0777);
            }
            // Nothing can be made in the user's own folder.
            return mkdir((folder / fileName).c_str(), 0777) != 0 && errno == EACCES;
        },
        otherUser);
    EXPECT_EQ(squatter, 0);
    setenv("XDG_RUNTIME_DIR", theirs.c_str(), 1);
    {
        NamedMutex mutex(name.c_str());
        EXPECT_EQ(mutex.Wait(0), WaitResult::Obtained);
        EXPECT_TRUE(AnotherProcessFindsItHeld(name)) << "the user's processes still meet";
        EXPECT_TRUE(mutex.Release());
    }
    unsetenv("XDG_RUNTIME_DIR");
    for (const fs::path& path : squatted)
        if (!path.empty()) fs::remove_all(path);
}

TEST_F(OsNamedMutex, RefusesNamesThatAreNoObjectName)
{
    for (const char* bad : {"", "a/b"}) EXPECT_FALSE(NamedMutex(bad).IsValid()) << '"' << bad << '"';
    EXPECT_FALSE(NamedMutex(nullptr).IsValid());
}

}  // namespace
