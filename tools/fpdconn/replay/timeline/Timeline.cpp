/*
 * Lays out a replay's series and events as a stack of panels over one time axis and writes them as
 * SVG. TimelineSvg first settles the time span, the tick positions and the loss windows, then
 * gives each marker label a row, since the number of rows decides where the first panel starts and
 * how high the picture is. Only then does it draw, back to front: titles, markers, panels, foot.
 * Positions are worked out in pixels from the constants below, and the panels, markers and foot
 * share the one seconds-to-pixels function in Frame, which keeps them aligned.
 */
#include "replay/timeline/Timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>

#include "replay/timeline/RoundAxis.h"
#include "replay/timeline/SvgDocument.h"

namespace fpdconn {

namespace {

constexpr double kWidth = 1000;
constexpr double kLeft = 64;    // the value ticks' labels
constexpr double kRight = 150;  // the reference lines' labels, clear of the data
// 1000 - 64 - 150 = 786, so the plots run from x = 64 to x = 850.
constexpr double kPlotWidth = kWidth - kLeft - kRight;
constexpr double kTitleHeight = 52;
constexpr double kLaneRow = 14;   // one row of marker labels
constexpr double kPanelHead = 22;  // the panel's name, above its plot
constexpr double kPanelGap = 12;
// DrawFoot puts its lowest line of text 52 px below the last plot, which leaves 12 px of margin; a
// further line there needs a larger value here.
constexpr double kAxisFoot = 64;  // the time ticks' labels, the axis name and the legend
constexpr double kCharWidth = 6.4;  // of an 11 px label, to keep labels apart
constexpr double kHeadroom = 1.05;  // so that a line at the highest value clears the frame
constexpr int kTimeTicks = 10;

const char* const kGrid = "#e4e4e4";
const char* const kFrame = "#b0b0b0";
const char* const kInk = "#333333";
const char* const kQuiet = "#666666";

// A level to read a series against: DrawPanel draws it as a dashed line across the plot, with the
// label in the right margin.
struct Reference {
    const char* kind;  // the data-reference
    std::string label;
    double value;
};

// One row of the picture. `id` becomes the id of the series path, and "panel-" plus `id` that of
// the group around it, so the two stay distinct in the document. `value` picks the bucket field to
// plot, which lets DrawPanel and StepPath serve all the series with the same code.
struct Panel {
    const char* id;
    const char* name;
    const char* colour;
    bool area;  // a rate or a level, filled down to 0
    std::optional<double> TimelineBucket::*value;
    double height;
    std::optional<Reference> reference;
};

// Three significant digits and the unit: 62.5 with "ms" gives "62.5 ms", 40 with "Mbytes/s" gives
// "40 Mbytes/s".
std::string Figure(double value, const char* unit)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.3g %s", value, unit);
    return text;
}

// The panels in their order from top to bottom. The nominal rate and the callback budget become
// reference lines only where the input has them; the ring's capacity has a plain value in the
// input, so its line is there in each picture.
std::vector<Panel> Panels(const TimelineInput& input)
{
    std::optional<Reference> rate, capacity, budget;
    if (input.nominalMBps) rate = Reference{"nominal-rate", "nominal " + Figure(*input.nominalMBps, "Mbytes/s"), *input.nominalMBps};
    capacity = Reference{"ring-capacity", "capacity " + Figure(input.ringCapacityMiB, "MiB"), input.ringCapacityMiB};
    if (input.callbackBudgetMs)
        budget = Reference{"callback-budget", "budget " + Figure(*input.callbackBudgetMs, "ms"),
                           *input.callbackBudgetMs};
    return {
        {"delivered-rate", "delivered to OnPacketReceived, Mbytes/s", "#1f77b4", true, &TimelineBucket::deliveredMBps, 120, rate},
        {"dropped-rate", "dropped where ParsePacket found no packet, Mbytes/s", "#ff7f0e", true, &TimelineBucket::droppedMBps, 64, {}},
        {"ring-fill", "receive ring fill, MiB (no estimate while the detector is away)", "#2ca02c", true, &TimelineBucket::ringFillMiB, 84, capacity},
        {"parse-time", "longest ParsePacket, ms", "#9467bd", false, &TimelineBucket::longestParseMs, 70, budget},
        {"receive-time", "longest OnPacketReceived, ms", "#8c564b", false, &TimelineBucket::longestReceiveMs, 70, budget},
    };
}

struct MarkerStyle {
    const char* event;  // the data-event
    const char* name;
    const char* colour;
    const char* dashes;  // "" for a solid line
};

MarkerStyle Style(TimelineEvent::Kind kind)
{
    switch (kind) {
    case TimelineEvent::Kind::Unplug: return {"unplug", "unplug", "#d62728", ""};
    case TimelineEvent::Kind::LostReported: return {"lost", "LOST", "#d62728", "4 3"};
    case TimelineEvent::Kind::Replug: return {"replug", "replug", "#2ca02c", ""};
    case TimelineEvent::Kind::Connected: return {"connected", "CONNECTED", "#2ca02c", "4 3"};
    case TimelineEvent::Kind::Stall: return {"stall", "stall", "#555555", ""};
    case TimelineEvent::Kind::LoopBoundary: return {"loop", "pass", "#1f77b4", "1 3"};
    case TimelineEvent::Kind::DataFault: return {"data-fault", "fault", "#e377c2", ""};
    }
    // Reached only by a value outside the enumerators; with no default case above, a compiler that
    // checks enum switches can point out a new Kind left without a style.
    return {"event", "event", kInk, ""};
}

// The words beside a marker. A stall without a label shows its length, so one from 1 s to 1.05 s
// reads "stall 50 ms"; a data fault with a label shows that alone, as in "flip at 1048576"; the
// others put the label after the name, as in "pass 2". PlaceLabels measures this text and
// DrawMarkers draws it, so both must get it from here.
std::string MarkerText(const TimelineEvent& event)
{
    const MarkerStyle style = Style(event.kind);
    if (event.kind == TimelineEvent::Kind::Stall && event.label.empty())
        return "stall " + Figure((event.end - event.at) * 1e3, "ms");
    if (event.kind == TimelineEvent::Kind::DataFault && !event.label.empty()) return event.label;
    return event.label.empty() ? style.name : std::string(style.name) + " " + event.label;
}

// A marker's label in the lane above the panels, on the first row where it overlaps no other.
struct PlacedLabel {
    const TimelineEvent* event;
    double x;       // the marker's
    bool leftward;  // the label ends at the marker, so that it stays inside the picture
    int row;
};

// Goes through the labels from left to right and gives each the topmost row with room for it. The
// results point into `events`, which must therefore outlive them and stay unchanged.
std::vector<PlacedLabel> PlaceLabels(const std::vector<TimelineEvent>& events, const std::function<double(double)>& x)
{
    std::vector<PlacedLabel> labels;
    for (const TimelineEvent& event : events) labels.push_back({&event, x(event.at), false, 0});
    // Stable, so events at the same place keep their input order and the earlier one gets first
    // choice of row.
    std::stable_sort(labels.begin(), labels.end(), [](const PlacedLabel& a, const PlacedLabel& b) { return a.x < b.x; });
    std::vector<std::vector<std::pair<double, double>>> rows;
    for (PlacedLabel& label : labels) {
        const double width = MarkerText(*label.event).size() * kCharWidth;
        // The text starts 3 px right of its marker unless it would then pass x = 996. For a marker
        // at the right end of the plot, x = 850, that happens from 23 characters on: 850 + 3 + 23
        // * 6.4 = 1000.2.
        label.leftward = label.x + 3 + width > kWidth - 4;
        const double left = label.leftward ? label.x - 3 - width : label.x + 3;
        const double right = left + width;
        label.row = 0;
        // Ends at the latest on a newly added row, which is empty and so has nothing to overlap.
        // The row is added before `taken` is bound, because growing `rows` could leave that
        // reference dangling.
        for (;; ++label.row) {
            if (label.row == static_cast<int>(rows.size())) rows.emplace_back();
            const auto& taken = rows[label.row];
            // Labels in a row stay at least 6 px apart. With "unplug" at x = 100 taking 103 to
            // 141.4, "LOST" at x = 120 starts at 123, short of 147.4, and moves to the next row; a
            // marker at x = 150 starts its label at 153 and fits in the first.
            if (std::none_of(taken.begin(), taken.end(),
                             [&](const auto& span) { return left < span.second + 6 && span.first < right + 6; }))
                break;
        }
        rows[label.row].push_back({left, right});
    }
    return labels;
}

// The highest row in use plus one, or 0 without labels, in which case the lane above the panels
// takes up no height.
int Rows(const std::vector<PlacedLabel>& labels)
{
    int rows = 0;
    for (const PlacedLabel& label : labels) rows = std::max(rows, label.row + 1);
    return rows;
}

// A step line through the buckets that have the value, broken where one lacks it or where the
// buckets skip a stretch; with `base`, each unbroken run closed down to it as an area.
std::string StepPath(const std::vector<TimelineBucket>& buckets, std::optional<double> TimelineBucket::*value,
                     const std::function<double(double)>& x, const std::function<double(double)>& y,
                     std::optional<double> base)
{
    // Finished runs collect in `path`, while `run` holds the one in progress. `runEnd` is set
    // exactly while a run is open, so it serves as the flag as well as the position.
    std::string path;
    std::optional<double> runEnd;  // the last bucket's end while a run goes on
    std::string run;
    double runBegin = 0;
    const auto finish = [&] {
        if (!runEnd) return;
        path += run;
        // From the end of the run straight down to the base, back along it to where the run began,
        // and closed. `base` is a y position in pixels already, unlike the bucket values, which go
        // through `y`.
        if (base) path += "L" + SvgDocument::At(x(*runEnd)) + "," + SvgDocument::At(*base) + "L" +
                          SvgDocument::At(x(runBegin)) + "," + SvgDocument::At(*base) + "Z";
        runEnd.reset();
        run.clear();
    };
    for (const TimelineBucket& bucket : buckets) {
        const std::optional<double> v = bucket.*value;
        // The small tolerance, a microsecond, keeps rounding between one bucket's end and the next
        // one's begin from splitting a run.
        const bool joins = runEnd && bucket.begin <= *runEnd + 1e-6;
        // A missing value and a skipped stretch both end the run, but only the first also skips
        // the bucket; after a skipped stretch the same bucket goes on to start a new run.
        if (!v || !joins) finish();
        if (!v) continue;
        const std::string level = SvgDocument::At(y(*v));
        if (!runEnd) {
            runBegin = bucket.begin;
            run = "M" + SvgDocument::At(x(bucket.begin)) + "," + level;
        } else {
            // The vertical step: the line already stands at this x on the old level, as the
            // previous bucket ended here. Buckets 0 to 1 at level a and 1 to 2 at level b give
            // M0,a L1,a L1,b L2,b.
            run += "L" + SvgDocument::At(x(bucket.begin)) + "," + level;
        }
        run += "L" + SvgDocument::At(x(bucket.end)) + "," + level;
        runEnd = bucket.end;
    }
    finish();
    return path;
}

// About as many value ticks as keep their labels some 20 px apart (a round axis may take up to
// half as many again).
int ValueTicks(double panelHeight) { return panelHeight >= 100 ? 5 : panelHeight >= 80 ? 4 : 3; }

// The mean length in seconds. It divides by the number of buckets, so `buckets` must not be empty;
// DrawFoot checks that before calling.
double MeanBucket(const std::vector<TimelineBucket>& buckets)
{
    double total = 0;
    for (const TimelineBucket& bucket : buckets) total += bucket.end - bucket.begin;
    return total / buckets.size();
}

// The separator goes in only once something has been joined, so "a" and "b" with ", " give "a, b",
// and no parts give an empty string.
std::string Join(const std::vector<std::string>& parts, const char* separator)
{
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : separator) + part;
    return joined;
}

// The axes both panels and markers are drawn on.
struct Frame {
    std::function<double(double)> x;  // seconds to pixels
    std::vector<double> timeTicks;
    std::vector<TimeSpan> losses;
};

// One panel, its plot from `plotTop`: shading, grid, the series, its reference, and its name on
// top of everything else (with a halo, where a marker crosses it).
void DrawPanel(SvgDocument& svg, const Panel& panel, const TimelineInput& input, const Frame& frame, double plotTop)
{
    const auto& x = frame.x;
    const double plotBottom = plotTop + panel.height;
    // Starting from the reference keeps its line inside the plot even when the data stays far
    // below it: a capacity of 16 asks for an axis to at least 16.8, whatever the ring's fill.
    double highest = panel.reference ? panel.reference->value : 0;
    for (const TimelineBucket& bucket : input.buckets)
        if (bucket.*panel.value) highest = std::max(highest, *(bucket.*panel.value));
    const RoundAxis values = RoundAxis::Covering(highest * kHeadroom, ValueTicks(panel.height));
    // SVG's y grows downwards, so 0 lies on the plot's bottom edge and the axis top on its upper
    // edge. The clamp holds anything outside the axis to the nearer edge, so no line leaves its
    // panel.
    const std::function<double(double)> y = [&](double value) {
        return plotBottom - std::clamp(value / values.top, 0.0, 1.0) * panel.height;
    };

    svg.Open("g", {{"id", std::string("panel-") + panel.id}});
    // The shading comes before grid and series so that both stay readable over it. A span narrower
    // than 1 px is widened to 1, or a very short loss or stall would vanish.
    for (const TimeSpan& loss : frame.losses)
        svg.Empty("rect", {{"class", "loss"}, {"x", SvgDocument::At(x(loss.begin))}, {"y", SvgDocument::At(plotTop)},
                           {"width", SvgDocument::At(std::max(x(loss.end) - x(loss.begin), 1.0))},
                           {"height", SvgDocument::At(panel.height)}, {"fill", "#d62728"}, {"fill-opacity", "0.10"}});
    for (const TimelineEvent& event : input.events) {
        if (event.kind != TimelineEvent::Kind::Stall) continue;
        svg.Empty("rect", {{"class", "stall"}, {"x", SvgDocument::At(x(event.at))}, {"y", SvgDocument::At(plotTop)},
                           {"width", SvgDocument::At(std::max(x(event.end) - x(event.at), 1.0))},
                           {"height", SvgDocument::At(panel.height)}, {"fill", "#7f7f7f"}, {"fill-opacity", "0.22"}});
    }
    for (const double tick : values.Ticks()) {
        svg.Empty("line", {{"class", "grid-y"}, {"x1", SvgDocument::At(kLeft)}, {"x2", SvgDocument::At(kLeft + kPlotWidth)},
                           {"y1", SvgDocument::At(y(tick))}, {"y2", SvgDocument::At(y(tick))}, {"stroke", kGrid}});
        // The 4 px bring the baseline down so that the digits sit about level with the grid line;
        // the reference's label does the same.
        svg.Text({{"class", "tick-y"}, {"x", SvgDocument::At(kLeft - 6)}, {"y", SvgDocument::At(y(tick) + 4)},
                  {"text-anchor", "end"}, {"fill", kQuiet}},
                 values.Label(tick));
    }
    for (const double tick : frame.timeTicks)
        svg.Empty("line", {{"class", "grid-x"}, {"x1", SvgDocument::At(x(tick))}, {"x2", SvgDocument::At(x(tick))},
                           {"y1", SvgDocument::At(plotTop)}, {"y2", SvgDocument::At(plotBottom)}, {"stroke", kGrid}});
    if (panel.area) {
        // The filled area has no stroke, and the outline is a separate path drawn over it:
        // stroking the closed shape would also draw its sides and base, as if the series had
        // dropped to 0.
        const std::string area = StepPath(input.buckets, panel.value, x, y, plotBottom);
        if (!area.empty())
            svg.Empty("path", {{"d", area}, {"fill", panel.colour}, {"fill-opacity", "0.18"}, {"stroke", "none"}});
    }
    // Written even when no bucket has a value and the path data is empty, so the element with the
    // series' id is in each document.
    svg.Empty("path", {{"id", panel.id}, {"d", StepPath(input.buckets, panel.value, x, y, std::nullopt)},
                       {"fill", "none"}, {"stroke", panel.colour}, {"stroke-width", "1.3"}, {"stroke-linejoin", "round"}});
    if (panel.reference) {
        const double level = y(panel.reference->value);
        svg.Empty("line", {{"class", "reference"}, {"data-reference", panel.reference->kind},
                           {"x1", SvgDocument::At(kLeft)}, {"x2", SvgDocument::At(kLeft + kPlotWidth)},
                           {"y1", SvgDocument::At(level)}, {"y2", SvgDocument::At(level)}, {"stroke", kInk},
                           {"stroke-width", "1"}, {"stroke-dasharray", "6 4"}});
        svg.Text({{"x", SvgDocument::At(kLeft + kPlotWidth + 6)}, {"y", SvgDocument::At(level + 4)}, {"fill", kInk}},
                 panel.reference->label);
    }
    svg.Empty("rect", {{"x", SvgDocument::At(kLeft)}, {"y", SvgDocument::At(plotTop)}, {"width", SvgDocument::At(kPlotWidth)},
                       {"height", SvgDocument::At(panel.height)}, {"fill", "none"}, {"stroke", kFrame}});
    svg.Text({{"x", SvgDocument::At(kLeft)}, {"y", SvgDocument::At(plotTop - 7)}, {"font-size", "12"}, {"fill", kInk},
              {"stroke", "white"}, {"stroke-width", "4"}, {"paint-order", "stroke"}},
             panel.name);
    svg.Close("g");
}

// The markers run from their labels in the lane above the panels down to `bottom`, behind the
// panels' contents.
void DrawMarkers(SvgDocument& svg, const std::vector<PlacedLabel>& labels, double bottom)
{
    svg.Open("g", {{"id", "markers"}});
    for (const PlacedLabel& label : labels) {
        const MarkerStyle style = Style(label.event->kind);
        // The baseline of the label's row: 66 for row 0 and 80 for row 1. The marker line starts
        // 11 px above it, beside the text, and runs on through the panels.
        const double row = kTitleHeight + (label.row + 1) * kLaneRow;
        svg.Empty("line", {{"class", "marker"}, {"data-event", style.event}, {"x1", SvgDocument::At(label.x)},
                           {"x2", SvgDocument::At(label.x)}, {"y1", SvgDocument::At(row - kLaneRow + 3)},
                           {"y2", SvgDocument::At(bottom)}, {"stroke", style.colour}, {"stroke-width", "1.2"},
                           {"stroke-dasharray", style.dashes}, {"stroke-opacity", "0.8"}});
        // The 3 px offset and the side must match what PlaceLabels assumed, or labels it found to
        // be clear of each other could overlap.
        svg.Text({{"class", "marker-label"}, {"x", SvgDocument::At(label.leftward ? label.x - 3 : label.x + 3)},
                  {"y", SvgDocument::At(row)}, {"text-anchor", label.leftward ? "end" : "start"}, {"fill", style.colour}},
                 MarkerText(*label.event));
    }
    svg.Close("g");
}

// Below the last panel: the time ticks' labels, the axis's name and the legend.
void DrawFoot(SvgDocument& svg, const TimelineInput& input, const Frame& frame, const RoundAxis& time, double bottom)
{
    // Uses the tick list already cut to the run's length, so each label stands under a grid line
    // of the panels.
    for (const double tick : frame.timeTicks)
        svg.Text({{"class", "tick-x"}, {"x", SvgDocument::At(frame.x(tick))}, {"y", SvgDocument::At(bottom + 15)},
                  {"text-anchor", "middle"}, {"fill", kQuiet}},
                 time.Label(tick));
    svg.Text({{"x", SvgDocument::At(kLeft + kPlotWidth / 2)}, {"y", SvgDocument::At(bottom + 32)}, {"text-anchor", "middle"},
              {"fill", kInk}},
             "seconds from the stream's first byte");
    // The legend's baseline. The swatches and texts beside it sit at fixed offsets from the plot's
    // left edge, so a longer text means moving those to its right.
    const double legend = bottom + 52;
    svg.Empty("rect", {{"x", SvgDocument::At(kLeft)}, {"y", SvgDocument::At(legend - 9)}, {"width", "14"}, {"height", "10"},
                       {"fill", "#d62728"}, {"fill-opacity", "0.25"}});
    svg.Text({{"x", SvgDocument::At(kLeft + 20)}, {"y", SvgDocument::At(legend)}, {"fill", kInk}},
             "loss window: unplug (or LOST) to CONNECTED");
    svg.Empty("rect", {{"x", SvgDocument::At(kLeft + 300)}, {"y", SvgDocument::At(legend - 9)}, {"width", "14"}, {"height", "10"},
                       {"fill", "#7f7f7f"}, {"fill-opacity", "0.35"}});
    svg.Text({{"x", SvgDocument::At(kLeft + 320)}, {"y", SvgDocument::At(legend)}, {"fill", kInk}}, "host stall");
    svg.Empty("line", {{"x1", SvgDocument::At(kLeft + 400)}, {"x2", SvgDocument::At(kLeft + 424)}, {"y1", SvgDocument::At(legend - 4)},
                       {"y2", SvgDocument::At(legend - 4)}, {"stroke", kInk}, {"stroke-dasharray", "6 4"}});
    svg.Text({{"x", SvgDocument::At(kLeft + 430)}, {"y", SvgDocument::At(legend)}, {"fill", kInk}},
             "reference (budget: a packet of the mean size at the nominal rate)" +
                 (input.buckets.empty() ? std::string() : "; buckets of " + Figure(MeanBucket(input.buckets) * 1e3, "ms")));
}

}  // namespace

std::string TimelineSvg(const TimelineInput& input)
{
    // The time axis covers the stated length and anything that reaches past it, such as a last
    // bucket that ends later. Without this, the clamp in `frame.x` would pile later items up at
    // the right edge.
    double span = input.seconds;
    for (const TimelineBucket& bucket : input.buckets) span = std::max(span, bucket.end);
    for (const TimelineEvent& event : input.events) span = std::max(span, std::max(event.at, event.end));
    // An empty run would otherwise have a span of 0, and `frame.x` divides by it.
    span = std::max(span, 1e-3);
    Frame frame;
    frame.x = [span](double seconds) { return kLeft + std::clamp(seconds / span, 0.0, 1.0) * kPlotWidth; };
    const RoundAxis time = RoundAxis::Covering(span, kTimeTicks);
    // The round axis may end beyond the run: with a top of 8 for a run of 7.3 s, the tick at 8
    // would be clamped onto the right edge and mislabel it. The tiny margin keeps a last tick that
    // rounding has put just above the span.
    for (const double tick : time.Ticks())
        if (tick <= span * (1 + 1e-9)) frame.timeTicks.push_back(tick);
    // Passing the span as the run's end lets a window that is still open reach the right edge of
    // the plots.
    frame.losses = LossWindows(input.events, span);

    const std::vector<Panel> panels = Panels(input);
    const std::vector<PlacedLabel> labels = PlaceLabels(input.events, frame.x);
    // Each row takes 14 px, with 6 px more below the last, so two rows make 34 and the first panel
    // starts at 52 + 34 = 86.
    const double lane = Rows(labels) * kLaneRow + (labels.empty() ? 0 : 6);
    const double firstPanel = kTitleHeight + lane;
    // Starts one gap short because the loop adds a gap for each panel and the first has none above
    // it. Without events the first panel starts at 52, the five panels add 566 and `bottom` is
    // 618, for a picture 682 px high. The loop that draws the panels must advance by the same
    // amounts.
    double bottom = firstPanel - kPanelGap;  // of the last panel's plot
    for (const Panel& panel : panels) bottom += kPanelGap + kPanelHead + panel.height;

    SvgDocument svg(kWidth, bottom + kAxisFoot);
    svg.Text({{"x", SvgDocument::At(kLeft)}, {"y", "20"}, {"font-size", "15"}, {"font-weight", "bold"}, {"fill", kInk}},
             "fpdconn replay " + input.file + " into " + input.handler);
    svg.Text({{"x", SvgDocument::At(kLeft)}, {"y", "38"}, {"font-size", "12"}, {"fill", kQuiet}},
             input.pace + "; " + (input.faults.empty() ? "no faults" : "faults: " + Join(input.faults, ", ")));
    // Before the panels, since SVG paints later elements over earlier ones and the marker lines
    // cross each panel.
    DrawMarkers(svg, labels, bottom);
    double top = firstPanel;
    for (const Panel& panel : panels) {
        DrawPanel(svg, panel, input, frame, top + kPanelHead);
        top += kPanelHead + panel.height + kPanelGap;
    }

    DrawFoot(svg, input, frame, time, bottom);
    return svg.Finish();
}

}  // namespace fpdconn
