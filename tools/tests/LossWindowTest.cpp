// Which sequence gaps the demo puts down to the unplug.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "replay/report/LossWindow.h"

namespace {

// How far the window has got when a gap is judged: neither call made, Begin alone, or Begin
// followed by End(500).
enum class Phase { Before, Open, Closed };

TEST(LossWindowTest, CoversForwardGapsOfFramesProducedBeforeTheReconnect)
{
    struct Case {
        const char* what;
        Phase phase;
        // The number that was due; the missing frames run from here to received - 1. With 10 and
        // 501 they are 10 to 500, so the last is the frame End named; 502 would add 501, which is
        // past it.
        uint32_t expected;
        uint32_t received;
        bool covered;
    };
    // Closed cases: the detector was writing frame 500 at the reconnect.
    const Case cases[] = {
        {"before the unplug", Phase::Before, 10, 12, false},
        {"during the loss", Phase::Open, 10, 400, true},
        {"during the loss, a frame again", Phase::Open, 10, 9, false},
        {"after: the missing frames came before the reconnect", Phase::Closed, 10, 480, true},
        {"after: the last missing one is the one written at the reconnect", Phase::Closed, 10, 501, true},
        {"after: frames made once reconnected are missing", Phase::Closed, 10, 502, false},
        {"after: a gap among frames made once reconnected", Phase::Closed, 600, 610, false},
        {"after: backwards", Phase::Closed, 480, 470, false},
    };
    for (const Case& c : cases) {
        fpdconn::LossWindow window;
        if (c.phase != Phase::Before) window.Begin();
        if (c.phase == Phase::Closed) window.End(500);
        EXPECT_EQ(window.Covers(c.expected, c.received), c.covered) << c.what;
    }
}

TEST(LossWindowTest, EndsOnlyAnOpenWindowAndMeasuresIt)
{
    fpdconn::LossWindow window;
    // Without a Begin this must leave no trace: the gap of frames 1 and 2 lies below 5 and is
    // still not covered.
    window.End(5);  // a reconnect without an unplug of ours
    EXPECT_FALSE(window.Duration());
    EXPECT_FALSE(window.Covers(1, 3));

    // Both clock readings are taken outside Begin and End, so their difference bounds the measured
    // time from above, as the sleep bounds it from below.
    const auto before = fpdconn::LossWindow::Clock::now();
    window.Begin();
    EXPECT_FALSE(window.Duration());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the loss to measure
    window.End(5);
    const auto after = fpdconn::LossWindow::Clock::now();
    ASSERT_TRUE(window.Duration());
    const auto measured = *window.Duration();
    EXPECT_GE(measured, std::chrono::milliseconds(20));
    EXPECT_LE(measured, after - before);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Had this End counted, the limit would be 1000 and the gap of frames 1 to 6 below would be
    // covered; with the limit still 5, only frames 1 to 5 are.
    window.End(1000);  // a later notification does not widen it
    EXPECT_EQ(window.Duration(), measured);
    EXPECT_TRUE(window.Covers(1, 6));
    EXPECT_FALSE(window.Covers(1, 7));
}

}  // namespace
