// The replay's timeline as a reader takes it in: round ticks, the reference lines where their
// values lie, a marker at each event, loss windows from their cause to the reconnect (an open one
// to the end of the run), gaps where a value is not known, and the sampler's buckets fine enough
// to show a 50 ms stall. The picture is read back from its SVG: elements with their attributes.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "replay/timeline/ReplayTimeline.h"
#include "replay/timeline/RoundAxis.h"
#include "replay/timeline/Timeline.h"
#include "replay/timeline/TimelineSampler.h"

namespace {

using fpdconn::TimelineBucket;
using fpdconn::TimelineEvent;
using fpdconn::TimelineInput;
using Kind = TimelineEvent::Kind;

struct Element {
    std::string tag;
    std::map<std::string, std::string> attributes;
    std::string text;
    std::string panel;  // the id of the panel group it lies in, if any

    double Number(const std::string& name) const { return std::stod(attributes.at(name)); }
    bool Is(const std::string& name, const std::string& value) const
    {
        const auto found = attributes.find(name);
        return found != attributes.end() && found->second == value;
    }
};

// One element of a line: `<tag name="value" ...>`, `<tag .../>` or `<tag ...>text</tag>`, the
// element and whether it is left open; none for anything else. By hand: std::regex recurses once a
// character, which a path's thousands overflow.
std::optional<std::pair<Element, bool>> ParseLine(const std::string& line, const std::string& panel)
{
    const auto nameChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-';
    };
    std::size_t at = 1;
    const auto name = [&] {
        const std::size_t from = at;
        while (at < line.size() && nameChar(line[at])) ++at;
        return line.substr(from, at - from);
    };
    if (line.empty() || line[0] != '<') return std::nullopt;
    Element element{name(), {}, {}, panel};
    if (element.tag.empty()) return std::nullopt;
    for (;;) {
        while (at < line.size() && line[at] == ' ') ++at;
        if (line.compare(at, std::string::npos, "/>") == 0) return std::make_pair(element, false);
        if (at < line.size() && line[at] == '>') break;
        const std::string attribute = name();
        if (attribute.empty() || line.compare(at, 2, "=\"") != 0) return std::nullopt;
        const std::size_t end = line.find('"', at + 2);
        if (end == std::string::npos) return std::nullopt;
        element.attributes[attribute] = line.substr(at + 2, end - at - 2);
        at = end + 1;
    }
    ++at;
    if (at == line.size()) return std::make_pair(element, true);
    const std::size_t close = line.find('<', at);
    if (close == std::string::npos || line.compare(close, std::string::npos, "</" + element.tag + ">") != 0)
        return std::nullopt;
    element.text = line.substr(at, close - at);
    return std::make_pair(element, false);
}

// The picture's elements in document order. The timeline writes one element a line, so a line
// scanner reads it; a picture it cannot read fails the test.
std::vector<Element> Elements(const std::string& svg)
{
    std::vector<Element> elements;
    std::string panel;
    std::size_t begin = svg.find('\n') + 1;  // past the XML declaration
    for (std::size_t end; (end = svg.find('\n', begin)) != std::string::npos; begin = end + 1) {
        const std::string line = svg.substr(begin, end - begin);
        if (line.rfind("</", 0) == 0) {
            if (line == "</g>") panel.clear();
            continue;
        }
        const auto parsed = ParseLine(line, panel);
        if (!parsed) {
            ADD_FAILURE() << "not an element: " << line;
            continue;
        }
        const auto& [element, open] = *parsed;
        if (element.tag == "g" && open && element.attributes.count("id")) panel = element.attributes.at("id");
        elements.push_back(element);
    }
    return elements;
}

std::vector<Element> Where(const std::vector<Element>& elements, const std::string& name, const std::string& value,
                           const std::string& panel = "")
{
    std::vector<Element> found;
    for (const Element& element : elements)
        if (element.Is(name, value) && (panel.empty() || element.panel == panel)) found.push_back(element);
    return found;
}

// The pixel a value maps to, from two of the labelled ticks: what a reader does with a ruler.
struct Scale {
    double value0, pixel0, value1, pixel1;
    double operator()(double value) const { return pixel0 + (value - value0) * (pixel1 - pixel0) / (value1 - value0); }
};

Scale TimeScale(const std::vector<Element>& elements)
{
    const std::vector<Element> ticks = Where(elements, "class", "tick-x");
    EXPECT_GE(ticks.size(), 3u);
    return {std::stod(ticks.front().text), ticks.front().Number("x"), std::stod(ticks.back().text), ticks.back().Number("x")};
}

// From the panel's grid lines, in the order of its tick labels.
Scale ValueScale(const std::vector<Element>& elements, const std::string& panel)
{
    const std::vector<Element> labels = Where(elements, "class", "tick-y", panel);
    const std::vector<Element> grid = Where(elements, "class", "grid-y", panel);
    EXPECT_EQ(labels.size(), grid.size()) << panel;
    EXPECT_GE(labels.size(), 3u) << panel;
    return {std::stod(labels.front().text), grid.front().Number("y1"), std::stod(labels.back().text), grid.back().Number("y1")};
}

// A 4 s run in 10 ms buckets at 40 Mbytes/s, slow from 2 s to 2.5 s, not sampled from 3 s to 3.2 s,
// the ring's fill unknown from 1.2 s to 1.6 s; an unplug at 1.2 s, its notice at 1.3 s, the replug
// at 1.5 s, the reconnect at 1.6 s; a 50 ms stall at 0.6 s; a second pass at 2.8 s and a flipped
// byte at 3.5 s.
TimelineInput FaultyRun()
{
    TimelineInput input;
    input.file = "run.fpdcap";
    input.handler = "libkithandler.so";
    input.pace = "at 40 Mbytes/s, 2 passes";
    input.faults = {"unplug at 1.2 s for 0.3 s", "stall at 0.6 s for 50 ms"};
    input.nominalMBps = 40;
    input.callbackBudgetMs = 0.82;
    input.seconds = 4;
    for (int i = 0; i < 400; ++i) {
        const double begin = i / 100.0;
        if (begin >= 3 && begin < 3.2) continue;
        TimelineBucket bucket;
        bucket.begin = begin;
        bucket.end = (i + 1) / 100.0;
        const bool slow = begin >= 2 && begin < 2.5;
        bucket.deliveredMBps = slow ? 12 : 40;
        bucket.droppedMBps = 0;
        if (begin < 1.2 || begin >= 1.6) bucket.ringFillMiB = slow ? (begin - 2) * 20 : 0.5;
        bucket.longestParseMs = 0.01;
        bucket.longestReceiveMs = slow ? 3 : 0.2;
        input.buckets.push_back(bucket);
    }
    input.events = {{Kind::Unplug, 1.2},   {Kind::LostReported, 1.3}, {Kind::Replug, 1.5},
                    {Kind::Connected, 1.6}, {Kind::Stall, 0.6, 0.65},  {Kind::LoopBoundary, 2.8, 0, "2"},
                    {Kind::DataFault, 3.5, 0, "flip at 69000000"}};
    return input;
}

TEST(RoundAxisTest, TicksAreRoundStepsFromZeroToARoundTopAtOrAboveTheHighest)
{
    struct Case {
        double highest;
        int ticks;
        double top;
        double step;
        const char* topLabel;
    };
    const Case cases[] = {
        {17.6, 4, 20, 5, "20"},       {16, 4, 20, 5, "20"},     {0.835, 4, 1, 0.5, "1.0"},
        {5.2, 10, 6, 1, "6"},         {4, 10, 4, 0.5, "4.0"},   {0.07, 4, 0.08, 0.02, "0.08"},
        {300, 4, 300, 100, "300"},    {0, 4, 1, 0.5, "1.0"} /* nothing to show still gives an axis */,
    };
    for (const Case& c : cases) {
        const fpdconn::RoundAxis axis = fpdconn::RoundAxis::Covering(c.highest, c.ticks);
        EXPECT_DOUBLE_EQ(axis.step, c.step) << c.highest;
        EXPECT_NEAR(axis.top, c.top, 1e-12) << c.highest;
        const std::vector<double> ticks = axis.Ticks();
        ASSERT_FALSE(ticks.empty());
        EXPECT_EQ(ticks.front(), 0);
        EXPECT_EQ(axis.Label(ticks.back()), c.topLabel) << c.highest;
        EXPECT_LE(ticks.size(), static_cast<std::size_t>(2 * c.ticks + 1)) << c.highest;
    }
}

TEST(TimelineTest, TicksGridAndReferenceLinesLieWhereTheirValuesDo)
{
    const std::vector<Element> elements = Elements(fpdconn::TimelineSvg(FaultyRun()));

    // Time: round ticks, each with a grid line in every panel at its x.
    const std::vector<Element> timeTicks = Where(elements, "class", "tick-x");
    std::vector<std::string> labels;
    for (const Element& tick : timeTicks) labels.push_back(tick.text);
    EXPECT_EQ(labels, (std::vector<std::string>{"0.0", "0.5", "1.0", "1.5", "2.0", "2.5", "3.0", "3.5", "4.0"}));
    const Scale x = TimeScale(elements);
    const std::vector<Element> timeGrid = Where(elements, "class", "grid-x");
    EXPECT_EQ(timeGrid.size(), 5 * timeTicks.size());
    for (const Element& line : timeGrid)
        EXPECT_TRUE(std::any_of(timeTicks.begin(), timeTicks.end(),
                                [&](const Element& tick) { return std::abs(tick.Number("x") - line.Number("x1")) < 0.05; }))
            << "a grid line at " << line.Number("x1") << " has no tick";
    EXPECT_NEAR(x(2.5) - x(2), x(0.5) - x(0), 0.1);

    struct Reference {
        const char* panel;
        const char* kind;
        double value;
    };
    const Reference references[] = {
        {"panel-delivered-rate", "nominal-rate", 40},
        {"panel-ring-fill", "ring-capacity", 16},
        {"panel-parse-time", "callback-budget", 0.82},
        {"panel-receive-time", "callback-budget", 0.82},
    };
    for (const Reference& reference : references) {
        const std::vector<Element> lines = Where(elements, "data-reference", reference.kind, reference.panel);
        ASSERT_EQ(lines.size(), 1u) << reference.panel << " " << reference.kind;
        const Scale y = ValueScale(elements, reference.panel);
        EXPECT_NEAR(lines[0].Number("y1"), y(reference.value), 0.1) << reference.panel;
        // The axis reaches the reference even where the data stays below it.
        EXPECT_GE(std::stod(Where(elements, "class", "tick-y", reference.panel).back().text), reference.value)
            << reference.panel;
    }
    // The slow stretch's 3 ms callbacks stay on the receive panel's scale.
    EXPECT_GE(std::stod(Where(elements, "class", "tick-y", "panel-receive-time").back().text), 3);
}

TEST(TimelineTest, EachEventHasAMarkerAtItsTimeWithItsLabelClearOfThePanels)
{
    const TimelineInput input = FaultyRun();
    const std::vector<Element> elements = Elements(fpdconn::TimelineSvg(input));
    const Scale x = TimeScale(elements);
    const double firstPanelTop = Where(elements, "class", "loss", "panel-delivered-rate").at(0).Number("y");

    struct Expected {
        const char* event;
        double at;
        const char* label;
    };
    const Expected expected[] = {
        {"unplug", 1.2, "unplug"}, {"lost", 1.3, "LOST"},      {"replug", 1.5, "replug"},
        {"connected", 1.6, "CONNECTED"}, {"stall", 0.6, "stall 50 ms"}, {"loop", 2.8, "pass 2"},
        {"data-fault", 3.5, "flip at 69000000"},
    };
    const std::vector<Element> markerLabels = Where(elements, "class", "marker-label");
    for (const Expected& e : expected) {
        const std::vector<Element> markers = Where(elements, "data-event", e.event);
        ASSERT_EQ(markers.size(), 1u) << e.event;
        EXPECT_NEAR(markers[0].Number("x1"), x(e.at), 0.1) << e.event;
        const auto label = std::find_if(markerLabels.begin(), markerLabels.end(),
                                        [&](const Element& text) { return text.text == e.label; });
        ASSERT_NE(label, markerLabels.end()) << e.label;
        EXPECT_LT(label->Number("y"), firstPanelTop - 12) << e.label << " lies on the data";
    }
    // Labels on one row never overlap: the unplug's four events lie 0.1 s apart, closer than their
    // labels are wide, so some go to a row of their own.
    std::map<double, std::vector<std::pair<double, double>>> rows;
    for (const Element& label : markerLabels) {
        const double width = label.text.size() * 6.0;
        const double left = label.Is("text-anchor", "end") ? label.Number("x") - width : label.Number("x");
        for (const auto& [otherLeft, otherRight] : rows[label.Number("y")])
            EXPECT_TRUE(left + width <= otherLeft || otherRight <= left) << label.text << " overlaps another label";
        rows[label.Number("y")].push_back({left, left + width});
    }
    EXPECT_GE(rows.size(), 2u);

    // The reference lines' labels stand right of the plot, off the data.
    const double plotRight = x(4);
    std::size_t referenceLabels = 0;
    for (const Element& element : elements) {
        if (element.tag != "text") continue;
        for (const char* start : {"nominal 40 Mbytes/s", "capacity 16 MiB", "budget 0.82 ms"}) {
            if (element.text != start) continue;
            ++referenceLabels;
            EXPECT_GT(element.Number("x"), plotRight) << start;
        }
    }
    EXPECT_EQ(referenceLabels, 4u);
    // The title names the file, the handler, the rate and each fault.
    const std::string svg = fpdconn::TimelineSvg(input);
    for (const char* part : {"run.fpdcap", "libkithandler.so", "at 40 Mbytes/s", "unplug at 1.2 s for 0.3 s",
                             "stall at 0.6 s for 50 ms"})
        EXPECT_NE(svg.find(part), std::string::npos) << part;
}

TEST(TimelineTest, ALossWindowRunsFromTheUnplugNotTheModulesNoticeAndAnOpenOneToTheEnd)
{
    struct Case {
        const char* what;
        std::vector<TimelineEvent> events;
        double begin, end;
    };
    const Case cases[] = {
        {"an unplug the module noticed later",
         {{Kind::Unplug, 1.2}, {Kind::LostReported, 1.3}, {Kind::Replug, 1.5}, {Kind::Connected, 1.6}}, 1.2, 1.6},
        {"a loss the tool did not make", {{Kind::LostReported, 2}, {Kind::Connected, 2.5}}, 2, 2.5},
        {"events in any order", {{Kind::Connected, 1.6}, {Kind::LostReported, 1.3}, {Kind::Unplug, 1.2}}, 1.2, 1.6},
        {"open at the end of the run", {{Kind::Unplug, 1}, {Kind::LostReported, 1.1}, {Kind::Replug, 3}}, 1, 4},
        {"noticed, never reconnected", {{Kind::LostReported, 3.9}}, 3.9, 4},
    };
    for (const Case& c : cases) {
        TimelineInput input = FaultyRun();
        input.events = c.events;
        const std::vector<Element> elements = Elements(fpdconn::TimelineSvg(input));
        const Scale x = TimeScale(elements);
        for (const char* panel : {"panel-delivered-rate", "panel-ring-fill", "panel-receive-time"}) {
            const std::vector<Element> shaded = Where(elements, "class", "loss", panel);
            ASSERT_EQ(shaded.size(), 1u) << c.what;
            EXPECT_NEAR(shaded[0].Number("x"), x(c.begin), 0.15) << c.what;
            EXPECT_NEAR(shaded[0].Number("x") + shaded[0].Number("width"), x(c.end), 0.15) << c.what;
        }
    }
    const std::vector<fpdconn::TimeSpan> two = fpdconn::LossWindows(
        {{Kind::Unplug, 1}, {Kind::LostReported, 1.1}, {Kind::Connected, 1.5}, {Kind::Unplug, 2}, {Kind::Connected, 2.4}}, 5);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].begin, 2);
    EXPECT_EQ(two[1].end, 2.4);
}

// The number of subpaths in a path's data: one per unbroken stretch.
std::size_t Stretches(const std::vector<Element>& elements, const char* id)
{
    const std::vector<Element> paths = Where(elements, "id", id);
    EXPECT_EQ(paths.size(), 1u) << id;
    if (paths.empty()) return 0;
    const std::string& d = paths[0].attributes.at("d");
    return std::count(d.begin(), d.end(), 'M');
}

TEST(TimelineTest, AValueNotKnownOrAStretchNotSampledIsAGapNotAZero)
{
    const std::vector<Element> elements = Elements(fpdconn::TimelineSvg(FaultyRun()));
    EXPECT_EQ(Stretches(elements, "delivered-rate"), 2u) << "the unsampled stretch from 3 s";
    EXPECT_EQ(Stretches(elements, "ring-fill"), 3u) << "no estimate while the detector is away, and the unsampled stretch";
    EXPECT_EQ(Stretches(elements, "receive-time"), 2u);

    TimelineInput empty = FaultyRun();
    empty.buckets.clear();
    empty.events.clear();
    const std::vector<Element> nothing = Elements(fpdconn::TimelineSvg(empty));
    EXPECT_EQ(Stretches(nothing, "delivered-rate"), 0u);
    EXPECT_EQ(Where(nothing, "class", "tick-x").size(), 9u) << "the run's 4 s still have their axis";
}

TEST(TimelineTest, AReplaysEventsBecomeMarkersForWhatHappenedOnly)
{
    fpdconn::ReplayEvents events;
    events.losses = {{1.0, 1.1, 1.5, 1.7}, {3.0, -1, -1, -1} /* unplugged, not yet noticed at the end */};
    events.stalls = {{0.5, 0.55}};
    events.passesBegun = {2.2, 4.4};
    events.dataFaults = {{fpdconn::DataFaultEvent::Kind::Flip, 1000, 1, 0.3},
                         {fpdconn::DataFaultEvent::Kind::Garbage, 5000, 64, -1} /* never played */};
    std::vector<std::string> markers;
    for (const TimelineEvent& event : fpdconn::TimelineEvents(events)) {
        char at[16];
        std::snprintf(at, sizeof at, "%.2f", event.at);
        markers.push_back(std::to_string(static_cast<int>(event.kind)) + " " + at + " " + event.label);
    }
    std::sort(markers.begin(), markers.end());
    EXPECT_EQ(markers, (std::vector<std::string>{"0 1.00 ", "0 3.00 ", "1 1.10 ", "2 1.50 ", "3 1.70 ", "4 0.50 ",
                                                 "5 2.20 2", "5 4.40 3", "6 0.30 flip at 1000"}));
    // The open loss runs to the run's end: from the unplug at 3 s.
    const std::vector<fpdconn::TimeSpan> windows = fpdconn::LossWindows(fpdconn::TimelineEvents(events), 5);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].begin, 1.0);
    EXPECT_EQ(windows[0].end, 1.7);
    EXPECT_EQ(windows[1].begin, 3.0);
    EXPECT_EQ(windows[1].end, 5);
}

TEST(TimelineSamplerTest, A50MillisecondStallShowsAsEmptyBucketsAmongFullOnes)
{
    // Each reading 10 ms on from the last by its own clock, so that the buckets do not depend on
    // when the thread happens to run: 400 kB a reading (40 Mbytes/s) but nothing from reading 20 to
    // reading 25, the stall.
    std::atomic<int> readings{0};
    fpdconn::TimelineSampler sampler([&readings] {
        const int n = readings.fetch_add(1);
        const int delivering = n <= 20 ? n : n <= 25 ? 20 : n - 5;
        return fpdconn::TimelineSampler::Reading{n * 0.01, delivering * 400000ull, 0, std::nullopt,
                                                 std::chrono::microseconds(n), {}};
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (readings.load() < 40 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::vector<TimelineBucket> buckets = sampler.Finish();
    ASSERT_GE(buckets.size(), 39u);
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        EXPECT_NEAR(buckets[i].end - buckets[i].begin, 0.01, 1e-9) << i;
        if (i > 0) {
            EXPECT_EQ(buckets[i].begin, buckets[i - 1].end) << i;
        }
        const bool stalled = i >= 20 && i < 25;
        EXPECT_NEAR(*buckets[i].deliveredMBps, stalled ? 0 : 40, 1e-6) << i;
        EXPECT_FALSE(buckets[i].ringFillMiB) << i;
        EXPECT_NEAR(*buckets[i].longestParseMs, (i + 1) / 1e3, 1e-9) << i;
    }
}

}  // namespace
