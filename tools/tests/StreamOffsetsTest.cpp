// Where a byte the host read lies in the capture's stream, across unplugs and cuts.

#include <gtest/gtest.h>

#include "replay/report/StreamOffsets.h"

namespace {

TEST(StreamOffsetsTest, UnplugsAndCutsMoveTheBytesOn)
{
    fpdconn::StreamOffsets offsets({{500, 100}, {100, 10}});
    EXPECT_EQ(offsets.StreamOffset(50, 0), 50u);
    EXPECT_EQ(offsets.StreamOffset(100, 0), 110u) << "the first byte after a cut";
    EXPECT_EQ(offsets.StreamOffset(489, 0), 499u);
    EXPECT_EQ(offsets.StreamOffset(490, 0), 600u);
    // The host had read 1000 bytes when the detector went; the driver threw away 300 by the reconnect.
    offsets.Unplugged(1000);
    EXPECT_EQ(offsets.StreamOffset(999, 300), 1109u) << "read before the unplug";
    EXPECT_EQ(offsets.StreamOffset(1000, 250), 1360u) << "the reconnect not yet reported";
    offsets.Reconnected(300);
    EXPECT_EQ(offsets.StreamOffset(1000, 999), 1410u);
    offsets.Unplugged(2000);
    offsets.Reconnected(700);
    EXPECT_EQ(offsets.StreamOffset(1999, 700), 2409u) << "between the two unplugs";
    EXPECT_EQ(offsets.StreamOffset(2000, 700), 2810u);
}

}  // namespace
