// How long the workers wait: the receive worker's wait for the driver's event lasts at most 10 ms
// however quiet the link has been, and a stop ends the waits of all three workers at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "os/Clock.h"
#include "support/ConnectionFixture.h"
#include "support/TickCountControl.h"

using d2xx::sim::Fn;
using Clock = std::chrono::steady_clock;

namespace fpdtest {
namespace {

class WorkerWaitTest : public ConnectionFixture {
protected:
    void SetUp() override
    {
        ConnectionFixture::SetUp();
        device.emplace(AttachDetector());
    }

    std::optional<d2xx::sim::SimDevice> device;
};

// Each timed-out wait ends in one FT_GetQueueStatus, so an idle connection polls the driver about a
// hundred times a second: 55 polls within a second allow for a loaded machine, and fail any bound
// of 19 ms or more.
TEST_F(WorkerWaitTest, AQuietLinksReceiveWorkerPollsEvery10Ms)
{
    TickCountControl ticks;
    ASSERT_EQ(Open(Standard()), CONN_OK);
    // Quiet for long as far as the module can tell.
    ticks.Set(os::TickCount() + 10000);
    bus().ClearJournal();
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(WaitFor([] { return CountCalls(Fn::GetQueueStatus) >= 55; }));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
}

// Right after Open the dispatcher and the link monitor have just begun waits of 100 ms (nothing
// has arrived, and the monitor's round is young); Close wakes them instead of waiting them out.
TEST_F(WorkerWaitTest, CloseRightAfterOpenWaitsOutNoWorkersWait)
{
    Clock::duration fastest = Clock::duration::max();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Open(Standard()), CONN_OK);
        const Clock::time_point start = Clock::now();
        connection->Close();
        fastest = std::min(fastest, Clock::now() - start);
    }
    EXPECT_LT(fastest, std::chrono::milliseconds(40));
}

}  // namespace
}  // namespace fpdtest
