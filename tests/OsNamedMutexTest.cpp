// The user-wide named mutex: exclusion among threads and processes, recursion for its owner, and
// the hand-over of a mutex whose owner died.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "os/NamedMutex.h"

namespace {

using os::NamedMutex;
using os::WaitResult;
namespace fs = std::filesystem;

// What another thread gets from Wait(0) on its own object of the same name; it lets go at once.
WaitResult TryFromOtherThread(const std::string& name)
{
    return std::async(std::launch::async, [&name] {
               NamedMutex mutex(name.c_str());
               const WaitResult result = mutex.Wait(0);
               if (result == WaitResult::Obtained || result == WaitResult::Abandoned) mutex.Release();
               return result;
           })
        .get();
}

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

    // A mutex just abandoned by `mutex`'s previous owner: taking it reports that once, then it is normal.
    void ExpectAbandonedThenNormal(NamedMutex& mutex)
    {
        EXPECT_EQ(mutex.Wait(10000), WaitResult::Abandoned);
        EXPECT_EQ(TryFromOtherThread(name), WaitResult::TimedOut) << "the waiter owns it";
        EXPECT_TRUE(mutex.Release());
        EXPECT_EQ(TryFromOtherThread(name), WaitResult::Obtained);
        EXPECT_EQ(mutex.Wait(10000), WaitResult::Obtained);
        EXPECT_TRUE(mutex.Release());
    }
};

TEST_F(OsNamedMutex, ExcludesThreadsWithObjectsOfTheSameName)
{
    NamedMutex mine(name.c_str());
    ASSERT_TRUE(mine.IsValid());
    std::promise<void> held;
    std::promise<void> letGo;
    std::thread holder([&] {
        NamedMutex theirs(name.c_str());
        EXPECT_EQ(theirs.Wait(), WaitResult::Obtained);
        held.set_value();
        letGo.get_future().wait();
        EXPECT_TRUE(theirs.Release());
    });
    held.get_future().wait();

    EXPECT_EQ(mine.Wait(0), WaitResult::TimedOut);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(mine.Wait(60), WaitResult::TimedOut);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(50));
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_FALSE(mine.Release()) << "released by a thread that does not own it";

    letGo.set_value();
    EXPECT_EQ(mine.Wait(10000), WaitResult::Obtained);
    holder.join();
    EXPECT_TRUE(mine.Release());
}

TEST_F(OsNamedMutex, OwnerTakesItAgainAndReleasesOncePerWait)
{
    NamedMutex mutex(name.c_str());
    ASSERT_TRUE(mutex.IsValid());
    for (int i = 0; i < 3; ++i) ASSERT_EQ(mutex.Wait(i == 0 ? os::kInfinite : 0), WaitResult::Obtained);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(mutex.Release());
        EXPECT_EQ(TryFromOtherThread(name), WaitResult::TimedOut) << "still held " << 2 - i << " times";
    }
    EXPECT_TRUE(mutex.Release());
    EXPECT_EQ(TryFromOtherThread(name), WaitResult::Obtained);
    EXPECT_FALSE(mutex.Release()) << "one Release more than Waits";
}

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
    ExpectAbandonedThenNormal(mutex);
}

TEST_F(OsNamedMutex, ExitedHolderThreadAbandonsIt)
{
    NamedMutex mutex(name.c_str());
    ASSERT_TRUE(mutex.IsValid());
    // The thread's own object is gone before the thread: the hand-over must not depend on it.
    std::thread([this] {
        NamedMutex theirs(name.c_str());
        EXPECT_EQ(theirs.Wait(), WaitResult::Obtained);
    }).join();
    ExpectAbandonedThenNormal(mutex);
}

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
