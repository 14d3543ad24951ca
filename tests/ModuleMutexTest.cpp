// The module's named mutex "Conn_USB_Fifo" as Open and EnumDevices meet it: one that cannot be made
// fails both, and one held by a stopped process makes them wait a bounded time, then fail. Each test
// has a home of its own, so that the mutex it holds stalls no test program running beside it.

#include <gmock/gmock.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include "os/NamedMutex.h"
#include "support/ConnectionFixture.h"
#include "support/UserHome.h"

namespace fpdtest {
namespace {

namespace fs = std::filesystem;
using Connection = std::unique_ptr<IFpdConnection, decltype(&DestroyFpdConnectionObj)>;

Connection MakeConnection()
{
    return Connection(CreateFpdConnectionObj(), &DestroyFpdConnectionObj);
}

// A child process that takes the module's mutex and stops itself inside, as one stopped by a
// debugger or SIGSTOP while it opens a device; killed at the end.
class StoppedHolder {
public:
    StoppedHolder()
    {
        int report[2];
        if (pipe(report) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(report[0]);
            os::NamedMutex mutex("Conn_USB_Fifo");
            const char held = mutex.Wait(0) == os::WaitResult::Obtained ? 1 : 0;
            (void)!write(report[1], &held, 1);
            raise(SIGSTOP);
            _exit(0);
        }
        close(report[1]);
        char held = 0;
        const bool reported = pid > 0 && read(report[0], &held, 1) == 1 && held == 1;
        close(report[0]);
        int status = 0;
        stopped = reported && waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status);
    }
    ~StoppedHolder() { Kill(); }
    StoppedHolder(const StoppedHolder&) = delete;
    StoppedHolder& operator=(const StoppedHolder&) = delete;

    bool Stopped() const { return stopped; }
    // Its death hands the mutex on: this also ends a wait that would not end otherwise.
    void Kill()
    {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

private:
    pid_t pid = -1;
    bool stopped = false;
};

class ModuleMutexTest : public ConnectionFixture {
protected:
    void SetUp() override
    {
        homeScope.emplace(home.string());
        ConnectionFixture::SetUp();
    }
    void TearDown() override
    {
        ConnectionFixture::TearDown();
        homeScope.reset();
        fs::remove_all(home);
    }

    Params StandardIn(const std::string& dir, const std::string& serial = kSerial) const
    {
        fs::create_directories(logDir / dir);
        Params params;
        params.Serial(serial).LogDir((logDir / dir).string());
        return params;
    }
    std::vector<std::string> LogTextsIn(const std::string& dir) const
    {
        std::vector<std::string> texts;
        for (const LogLine& line : ReadLog(logDir / dir / "ConnUSBfifo.log")) texts.push_back(line.text);
        return texts;
    }

    const fs::path home = FreshHomesFolder();
    std::optional<UserHomeScope> homeScope;
};

// A call that has not ended in a minute is taken as hung: the holder's death then ends it.
template <class T>
bool EndsInAMinute(std::future<T>& call, StoppedHolder& holder)
{
    if (call.wait_for(std::chrono::minutes(1)) == std::future_status::ready) return true;
    holder.Kill();
    return false;
}

TEST_F(ModuleMutexTest, AStoppedHolderFailsOpenAndEnumDevicesAfterABoundedWait)
{
    AttachDetector();
    const Connection lister = MakeConnection();
    // Gives the lister a log, while the mutex is free.
    const Params listerParams = StandardIn("lister", "NOSUCHDEVICE");
    ASSERT_EQ(lister->Open(listerParams.Count(), listerParams.Data(), nullptr), CONN_ERR_NOT_FOUND);

    StoppedHolder holder;
    ASSERT_TRUE(holder.Stopped());
    const Params params = StandardIn("opener");
    std::future<int> opening = std::async(std::launch::async, [&] { return Open(params); });
    std::future<std::pair<int, int32_t>> listing = std::async(std::launch::async, [&] {
        FpdDeviceEntry entries[2] = {};
        int32_t count = 2;
        const int status = lister->EnumDevices(entries, &count);
        return std::make_pair(status, count);
    });
    ASSERT_TRUE(EndsInAMinute(opening, holder)) << "Open waits for ever";
    ASSERT_TRUE(EndsInAMinute(listing, holder)) << "EnumDevices waits for ever";
    EXPECT_EQ(opening.get(), CONN_ERR_OPEN);
    EXPECT_EQ(listing.get(), std::make_pair(CONN_ERR_ENUM, int32_t{0}));
    const std::string line = "waited 5000 ms for the named mutex; another process holds it";
    EXPECT_THAT(LogTextsIn("opener"), ::testing::Contains("OpenDevice: " + line));
    EXPECT_THAT(LogTextsIn("lister"), ::testing::Contains("EnumDevices: " + line));
    EXPECT_FALSE(connection->IsConnected());

    // The holder's death hands the mutex on, and the user is not locked out.
    holder.Kill();
    EXPECT_EQ(Open(params), CONN_OK);
}

TEST_F(ModuleMutexTest, AMutexThatCannotBeMadeFailsOpenAndEnumDevices)
{
    AttachDetector();
    const fs::path file = home / ".local/state/ConnUSBfifo/Conn_USB_Fifo.mutex";
    ASSERT_TRUE(fs::exists(file)) << "the fixture's connection made it";
    fs::remove(file);
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    const Connection other = MakeConnection();
    const Params params = StandardIn("other");
    EXPECT_EQ(other->Open(params.Count(), params.Data(), nullptr), CONN_ERR_OPEN);
    FpdDeviceEntry entries[2] = {};
    int32_t count = 2;
    EXPECT_EQ(other->EnumDevices(entries, &count), CONN_ERR_ENUM) << "no success without a listing";
    EXPECT_EQ(count, 0);
    EXPECT_THAT(LogTextsIn("other"), ::testing::Contains("EnumDevices: the named mutex could not be taken"));
}

}  // namespace
}  // namespace fpdtest
