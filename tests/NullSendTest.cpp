// A send from no buffer with a positive length: nothing is sent and nothing is read, whatever the
// log level (the debug level dumps what it sends).

#include <gtest/gtest.h>

#include "support/ConnectionFixture.h"

using d2xx::sim::Fn;

namespace fpdtest {
namespace {

class NullSendTest : public ConnectionFixture, public ::testing::WithParamInterface<int> {};

TEST_P(NullSendTest, SendsNothingAndReturnsZero)
{
    d2xx::sim::SimDevice device = AttachDetector();
    Params params = Standard();
    params.Level(GetParam());
    ASSERT_EQ(Open(params), CONN_OK);
    bus().ClearJournal();
    EXPECT_EQ(connection->Send(nullptr, 64), 0);
    EXPECT_EQ(connection->SendEx(nullptr, 1, 0), 0);
    EXPECT_EQ(connection->Send2(nullptr, 65536), 0);
    EXPECT_EQ(CountCalls(Fn::Write), 0u);
    EXPECT_TRUE(device.TakeWritten().empty());
}

std::string LevelName(const ::testing::TestParamInfo<int>& info)
{
    const char* const names[] = {"AlwaysOnly", "Warn", "Info", "Debug"};
    return names[info.param + 2];
}

// The levels that write debug lines and up, info and up, warn and up, always-lines only.
INSTANTIATE_TEST_SUITE_P(LogLevels, NullSendTest, ::testing::Values(1, 0, -1, -2), LevelName);

}  // namespace
}  // namespace fpdtest
