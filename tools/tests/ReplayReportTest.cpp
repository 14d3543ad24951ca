// The replay's report as a script reads it: the JSON's percentiles are the ones named, the load
// counts every byte the dispatcher consumed, the accounting closes only on figures that can be,
// and the verdict never says "keeps up" beside a time-out, a full ring or a loss.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "replay/report/ReplayReport.h"

namespace {

using std::chrono::microseconds;

// Takes the first match in the text, so a caller after one section's figure has to cut the JSON
// down to where that section starts. The name goes into the pattern unescaped. A missing member is
// recorded as a failure and gives -1 instead of throwing, so the remaining checks still run.
double Member(const std::string& json, const std::string& name)
{
    std::smatch match;
    const std::regex pattern("\"" + name + "\":(-?[0-9.]+)");
    if (!std::regex_search(json, match, pattern)) ADD_FAILURE() << "no " << name << " in " << json;
    return match.empty() ? -1 : std::stod(match[1]);
}

// 1 to 100 us, one call each: the p50 lies at 50 us, the p99 at 99 us.
fpdconn::LatencyHistogram OneToAHundredMicros()
{
    fpdconn::LatencyHistogram times;
    for (int us = 1; us <= 100; ++us) times.Record(microseconds(us));
    return times;
}

TEST(ReplayReportTest, TheJsonPercentilesAreTheOnesTheyAreNamedFor)
{
    fpdconn::HandlerReport report;
    report.receiveTimes = OneToAHundredMicros();
    const std::string json = report.JsonMembers();
    // Cuts off whatever precedes the receive section, as Member would otherwise take a like-named
    // figure from there. If the section is missing, substr throws and the test fails.
    const std::string receive = json.substr(json.find("\"receive\":"));
    // A bucketed histogram cannot give the exact percentile, only the bounds of the bucket it
    // falls in, so the truth is checked to lie between the two.
    for (const auto& [name, truth] : {std::pair{"p50", 50.0}, std::pair{"p99", 99.0}}) {
        EXPECT_LE(Member(receive, std::string(name) + "_lower_us"), truth) << name;
        EXPECT_GE(Member(receive, std::string(name) + "_upper_us"), truth) << name;
    }
    EXPECT_EQ(Member(receive, "max_us"), 100);
    // The shortest call, 1 us or 1000 ns, is alone in the bucket from 960 to 1023 ns.
    EXPECT_NE(receive.find("\"buckets_ns\":[[960,1023,1],"), std::string::npos) << receive;
}

TEST(ReplayReportTest, TheLoadCountsTheDroppedBytesAsTheStreamsTime)
{
    fpdconn::HandlerReport report;
    // At 1e6 bytes per second the 500,000 dropped bytes last 0.5 s; 0.25 s of dispatch against
    // that is a load of 0.5. The same bytes over 0.25 s of rejecting give a resync rate of 2e6.
    // Another 500,000 delivered bytes double the stream's time to 1 s and halve the load.
    report.bytesPerSecond = 1e6;
    report.totals.bytes = 0;
    report.totals.dropped = 500000;  // half a second of the stream
    report.totals.dispatch = std::chrono::milliseconds(250);
    report.totals.rejecting = std::chrono::milliseconds(250);
    EXPECT_DOUBLE_EQ(report.Load(), 0.5);
    EXPECT_DOUBLE_EQ(report.ResyncBytesPerSecond(), 2e6);
    report.totals.bytes = 500000;
    EXPECT_DOUBLE_EQ(report.Load(), 0.25);
}

// The accounting of a run that plays the stream through and delivers all of it: nothing is lost
// and nothing is left over.
fpdconn::AccountingInput Played(uint64_t bytes)
{
    fpdconn::AccountingInput input;
    input.fileBytes = bytes;
    input.playedBytes = bytes;
    input.deliveredBytes = bytes;
    return input;
}

TEST(ReplayReportTest, TheAccountingClosesOnlyOnFiguresThatCanBe)
{
    // Two loops make 2000 bytes, and the 50 cut belong to the 100 never played. The ring keeps
    // 1900 - 300 - 20 - 1000 - 400 - 100 = 80. Lost are 50 + 300 + 100 = 450; left are the other
    // 50 unplayed, 20 queued and 80 in the ring, 150. Delivered, dropped, lost and left add up to
    // 2000 again.
    fpdconn::AccountingInput input = Played(1000);
    input.loops = 2;
    input.playedBytes = 1900;  // 100 never played
    input.cutBytes = 50;  // and 50 cut
    input.driverDiscarded = 300;
    input.queuedAtEnd = 20;
    input.deliveredBytes = 1000;
    input.droppedBytes = 400;
    input.ringDiscarded = 100;  // leaves 80 in the ring
    const fpdconn::Accounting closing = fpdconn::Accounting::From(input);
    EXPECT_TRUE(closing.closes) << closing.why;
    EXPECT_EQ(closing.lostBytes, 450u);
    EXPECT_EQ(closing.leftBytes, 150u);
    EXPECT_EQ(closing.ringAtEnd, 80);

    struct Case {
        const char* fault;
        fpdconn::AccountingInput input;
    };
    Case cases[] = {{"more consumed than read", input},
                    {"more played than the stream", input},
                    {"more in the ring than it holds", input}};
    // One byte more than the 80 in the ring, which would leave it at -1. In the next case all 2000
    // bytes are played, and the 50 cut come on top of them.
    cases[0].input.droppedBytes += 81;
    cases[1].input.playedBytes = 2000;
    cases[2].input.fileBytes = 40u << 20;
    cases[2].input.playedBytes = 80u << 20;
    for (const Case& c : cases) EXPECT_FALSE(fpdconn::Accounting::From(c.input).closes) << c.fault;
}

// The baseline for the verdict tests. It has to decide as KeepsUp by itself, so that a different
// verdict can be put down to the one thing a case changes.
fpdconn::ReplayReport Clean()
{
    fpdconn::ReplayReport report;
    report.handler.bytesPerSecond = 40e6;
    report.accounting = fpdconn::Accounting::From(Played(1000));
    report.finished = true;
    return report;
}

TEST(ReplayReportTest, EachShortcomingHasItsVerdictAndExitStatus)
{
    using fpdconn::Verdict;
    EXPECT_EQ(Clean().Decide(), Verdict::KeepsUp);
    struct Case {
        const char* fault;
        void (*make)(fpdconn::ReplayReport&);
        Verdict verdict;
        int exit;
    };
    // In the load case 1000 bytes at 40e6 per second last 25 us, so 30 us of dispatch is a load of
    // 1.2: the handler takes longer than the stream.
    const Case cases[] = {
        {"time-out", [](fpdconn::ReplayReport& r) { r.timedOut = true; }, Verdict::DidNotFinish, 4},
        {"full ring", [](fpdconn::ReplayReport& r) { r.ringFullSeconds = 0.1; }, Verdict::TooSlow, 3},
        {"full between two status samples",
         [](fpdconn::ReplayReport& r) { r.handler.ringFillMax = fpdconn::ReplayReport::kRingFullBytes; }, Verdict::TooSlow,
         3},
        {"load",
         [](fpdconn::ReplayReport& r) { r.handler.totals.bytes = 1000, r.handler.totals.dispatch = microseconds(30); },
         Verdict::TooSlow, 3},
        {"oversized", [](fpdconn::ReplayReport& r) { r.oversizedPackets = 1; }, Verdict::Oversized, 5},
        {"left", [](fpdconn::ReplayReport& r) { r.accounting.leftBytes = 1; }, Verdict::Incomplete, 6},
        {"lost without an unplug",
         [](fpdconn::ReplayReport& r) { r.accounting.lostBytes = r.accounting.input.ringDiscarded = 5; }, Verdict::Incomplete,
         6},
        {"open sum", [](fpdconn::ReplayReport& r) { r.accounting.closes = false; }, Verdict::Unaccounted, 7},
    };
    for (const Case& c : cases) {
        fpdconn::ReplayReport report = Clean();
        c.make(report);
        EXPECT_EQ(report.Decide(), c.verdict) << c.fault;
        EXPECT_EQ(fpdconn::ExitStatus(report.Decide()), c.exit) << c.fault;
        // Decide gives one verdict, while Reasons gives a list; KeepsUp must not stand in it next
        // to a shortcoming.
        const auto reasons = report.Reasons();
        EXPECT_EQ(std::count(reasons.begin(), reasons.end(), Verdict::KeepsUp), 0) << c.fault;
    }
    // The same figures as in the case "lost without an unplug"; only injectedLoss differs, and it
    // alone turns Incomplete into KeepsUp.
    fpdconn::ReplayReport unplugged = Clean();
    unplugged.injectedLoss = true;
    unplugged.accounting.lostBytes = unplugged.accounting.input.ringDiscarded = 5;
    EXPECT_EQ(unplugged.Decide(), Verdict::KeepsUp) << "a loss in the unplug's window";
}

TEST(ReplayReportTest, ALastPacketCutShortByTheCapturesEndFailsNoRun)
{
    fpdconn::AccountingInput input = Played(1000);
    input.deliveredBytes = 900;  // 100 left in the ring
    fpdconn::ReplayReport report = Clean();
    report.accounting = fpdconn::Accounting::From(input);
    // The bytes waiting for the rest of a packet account for all 100 left over, which excuses
    // them. With 0 waiting they are unexplained, and in an unfinished run they count against it
    // even though the figures match.
    report.handler.totals.waiting = 100;
    EXPECT_EQ(report.Decide(), fpdconn::Verdict::KeepsUp);
    report.handler.totals.waiting = 0;  // never offered it whole
    EXPECT_EQ(report.Decide(), fpdconn::Verdict::Incomplete);
    report.handler.totals.waiting = 100;
    report.finished = false;
    EXPECT_EQ(report.Decide(), fpdconn::Verdict::Incomplete);
}

}  // namespace
