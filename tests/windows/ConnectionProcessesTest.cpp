// Connections of different processes share the session's mutex "Conn_USB_Fifo" while they list and
// open devices: Open waits while another process holds it, and works on when that process ends
// holding it; a holder that never lets go (stopped in a debugger, say) fails Open and EnumDevices
// after a bounded wait.

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "support/ConnectionFixture.h"
#include "support/HolderProcess.h"

namespace fpdtest {
namespace {

using ConnectionProcessesTest = ConnectionFixture;

TEST_F(ConnectionProcessesTest, OpenWaitsForAnotherProcessAndWorksOnWhenItEndsHoldingTheMutex)
{
    AttachDetector();
    HolderProcess holder("Conn_USB_Fifo", HolderProcess::Leaving::Holding);
    ASSERT_TRUE(holder.Holding());

    std::future<int> opening = std::async(std::launch::async, [this] { return Open(Standard()); });
    EXPECT_EQ(opening.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout)
        << "Open went on while another process held the mutex";
    ASSERT_TRUE(holder.LetGo());
    ASSERT_EQ(opening.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(opening.get(), CONN_OK);
    EXPECT_TRUE(connection->IsConnected());
}

TEST_F(ConnectionProcessesTest, AHolderThatNeverLetsGoFailsOpenAndEnumDevicesAfterABoundedWait)
{
    AttachDetector();
    // Gives the connection a log while the mutex is free.
    ASSERT_EQ(Open(Standard("NOSUCHDEVICE")), CONN_ERR_NOT_FOUND);
    HolderProcess holder("Conn_USB_Fifo", HolderProcess::Leaving::Holding);
    ASSERT_TRUE(holder.Holding());

    std::future<int> opening = std::async(std::launch::async, [this] { return Open(Standard()); });
    // A hung call is let go by the holder's end, which abandons the mutex.
    if (opening.wait_for(std::chrono::minutes(1)) != std::future_status::ready) holder.Kill();
    ASSERT_EQ(opening.get(), CONN_ERR_OPEN);
    std::future<int> listing = std::async(std::launch::async, [this] {
        FpdDeviceEntry entries[2] = {};
        int32_t count = 2;
        return connection->EnumDevices(entries, &count);
    });
    if (listing.wait_for(std::chrono::minutes(1)) != std::future_status::ready) holder.Kill();
    EXPECT_EQ(listing.get(), CONN_ERR_ENUM);
    EXPECT_TRUE(LogHas("OpenDevice: waited 5000 ms for the named mutex; another process holds it"));
    EXPECT_TRUE(LogHas("EnumDevices: waited 5000 ms for the named mutex; another process holds it"));
}

}  // namespace
}  // namespace fpdtest
