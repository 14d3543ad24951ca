// The user-wide named mutex: exclusion among threads and processes, recursion for its owner, and
// the hand-over of a mutex whose owner died.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/NamedMutex.h"
#include "support/NamedMutexChecks.h"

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

class OsNamedMutex : public ::testing::Test {
protected:
    // Never the module's name, and unique to this process and test: other runs go on beside us.
    const std::string name = "fpd_test_" + std::to_string(getpid()) + "_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_";

    void TearDown() override
    {
        for (const fs::path& object : SharedObjects()) shm_unlink(("/" + object.filename().string()).c_str());
    }

    // The shared-memory objects behind our name.
    std::vector<fs::path> SharedObjects() const
    {
        std::vector<fs::path> found;
        for (const fs::directory_entry& entry : fs::directory_iterator("/dev/shm"))
            if (entry.path().filename().string().find(name) != std::string::npos) found.push_back(entry.path());
        return found;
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

TEST_F(OsNamedMutex, IsPrivateToTheUser)
{
    { NamedMutex created(name.c_str()); }
    const std::vector<fs::path> objects = SharedObjects();
    ASSERT_EQ(objects.size(), 1u);
    const fs::path object = objects.front();
    struct stat info;
    ASSERT_EQ(stat(object.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, geteuid());

    // A link planted under the name, even to a file of ours, is not followed.
    const fs::path target = fs::temp_directory_path() / (name + "target");
    std::ofstream(target).put('x');
    fs::remove(object);
    fs::create_symlink(target, object);
    EXPECT_FALSE(NamedMutex(name.c_str()).IsValid());
    EXPECT_EQ(NamedMutex(name.c_str()).Wait(0), WaitResult::Failed);
    fs::remove(object);
    fs::remove(target);

    if (geteuid() != 0) GTEST_SKIP() << "planting another user's object needs root";
    std::ofstream(object).put('x');
    ASSERT_EQ(chown(object.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(NamedMutex(name.c_str()).IsValid());
}

TEST_F(OsNamedMutex, RefusesNamesThatAreNoObjectName)
{
    for (const char* bad : {"", "a/b"}) EXPECT_FALSE(NamedMutex(bad).IsValid()) << '"' << bad << '"';
    EXPECT_FALSE(NamedMutex(nullptr).IsValid());
}

}  // namespace
