/*
 * Checks a demo report's verdict and throughput, each as computed and as it stands in the JSON
 * text.
 */
#include <gtest/gtest.h>

#include "demo/DemoReport.h"

namespace {

TEST(DemoReportTest, PassesOnlyWithFramesAndNoFault)
{
    struct Case {
        uint64_t frames;
        uint64_t corrupt;
        uint64_t gaps;
        uint64_t gapsOutside;
        bool passed;
    };
    // The second and the last case differ only in the gap outside a loss: three gaps alone still
    // pass.
    const Case cases[] = {
        {100, 0, 0, 0, true}, {100, 0, 3, 0, true}, {0, 0, 0, 0, false}, {100, 1, 0, 0, false}, {100, 0, 3, 1, false},
    };
    for (const Case& c : cases) {
        fpdconn::DemoReport report;
        report.counts.frames = c.frames;
        report.counts.corrupt = c.corrupt;
        report.counts.gaps = c.gaps;
        report.gapsOutsideLoss = c.gapsOutside;
        EXPECT_EQ(report.Passed(), c.passed) << c.frames << ' ' << c.corrupt << ' ' << c.gapsOutside;
        // The brace in the search text pins the verdict to the end of an object.
        EXPECT_NE(report.Json().find(c.passed ? "\"passed\":true}" : "\"passed\":false}"), std::string::npos);
    }
}

TEST(DemoReportTest, ThroughputIsOverTheConnectedSeconds)
{
    fpdconn::DemoReport report;
    report.counts.bytes = 80'000'000;
    report.seconds = 10;
    report.connectedSeconds = 8;
    // 80 MB over 8 connected seconds; over all 10 it would be 8.
    EXPECT_DOUBLE_EQ(report.ThroughputMBps(), 10.0);
    EXPECT_NE(report.Json().find("\"throughput_MBps\":10.000,"), std::string::npos) << report.Json();
    // Never connected has to give 0, not a division by zero.
    report.connectedSeconds = 0;
    EXPECT_EQ(report.ThroughputMBps(), 0);
}

}  // namespace
