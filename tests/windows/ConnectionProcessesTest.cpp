// Connections of different processes share the session's mutex "Conn_USB_Fifo" while they list and
// open devices: Open waits while another process holds it, and works on when that process ends
// holding it.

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

}  // namespace
}  // namespace fpdtest
