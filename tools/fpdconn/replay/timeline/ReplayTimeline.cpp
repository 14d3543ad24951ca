/*
 * Gathers a replay's options, measured figures and events into the input of its timeline.
 * ReplayTimeline words the title and the list of faults and sets the reference values, while
 * TimelineEvents turns the events into markers. Both describe a data fault with the same text.
 */
#include "replay/timeline/ReplayTimeline.h"

#include <cstdio>
#include <filesystem>

namespace fpdconn {

namespace {

// Three significant digits: 39.96 becomes "40", 1234 becomes "1.23e+03".
std::string Figure(double value, const char* unit)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.3g %s", value, unit);
    return text;
}

std::string DataFaultText(const DataFaultEvent& fault)
{
    const std::string at = " at " + std::to_string(fault.offset);
    switch (fault.kind) {
    case DataFaultEvent::Kind::Flip: return "flip" + at;
    case DataFaultEvent::Kind::Cut: return "cut of " + std::to_string(fault.length) + at;
    case DataFaultEvent::Kind::Garbage: return "garbage of " + std::to_string(fault.length) + at;
    }
    return "fault" + at;
}

}  // namespace

// The markers come out grouped by kind, not sorted by time.
std::vector<TimelineEvent> TimelineEvents(const ReplayEvents& events)
{
    std::vector<TimelineEvent> markers;
    // Drops events that did not happen, whose time is negative.
    const auto add = [&markers](TimelineEvent::Kind kind, double at) {
        if (at >= 0) markers.emplace_back(kind, at);
    };
    for (const LossEvents& loss : events.losses) {
        add(TimelineEvent::Kind::Unplug, loss.unplugged);
        add(TimelineEvent::Kind::LostReported, loss.lostReported);
        add(TimelineEvent::Kind::Replug, loss.replugged);
        add(TimelineEvent::Kind::Connected, loss.connectedReported);
    }
    for (const StallEvent& stall : events.stalls) markers.emplace_back(TimelineEvent::Kind::Stall, stall.begin, stall.end);
    // The list starts with the second pass, so index 0 is labelled "2".
    for (std::size_t i = 0; i < events.passesBegun.size(); ++i)
        markers.emplace_back(TimelineEvent::Kind::LoopBoundary, events.passesBegun[i], 0, std::to_string(i + 2));
    for (const DataFaultEvent& fault : events.dataFaults)
        if (fault.seconds >= 0) markers.emplace_back(TimelineEvent::Kind::DataFault, fault.seconds, 0, DataFaultText(fault));
    return markers;
}

TimelineInput ReplayTimeline(const ReplayOptions& options, const HandlerReport& report, const ReplayEvents& events,
                             std::vector<TimelineBucket> buckets)
{
    TimelineInput input;
    input.file = std::filesystem::path(options.file).filename().string();
    input.handler = options.handler.empty() ? report.handler : std::filesystem::path(options.handler).filename().string();
    const double rate = report.bytesPerSecond / 1e6;
    // The rate shown is the measured one in both cases; the option only picks the wording.
    input.pace = (options.rateMBps ? "at " + Figure(rate, "Mbytes/s") : "as recorded (" + Figure(rate, "Mbytes/s") + ")") +
                 (options.loops > 1 ? ", " + std::to_string(options.loops) + " passes" : "");
    if (options.unplugAt)
        input.faults.push_back("unplug at " + Figure(*options.unplugAt, "s") + " for " + Figure(options.replugAfter, "s"));
    if (options.stallAt)
        input.faults.push_back("stall at " + Figure(*options.stallAt, "s") + " for " + std::to_string(options.stallMs) + " ms");
    if (options.shortReads) input.faults.push_back("reads of at most " + std::to_string(*options.shortReads) + " bytes");
    // Lists a fault even if it was never played, whereas its marker needs a time.
    for (const DataFaultEvent& fault : events.dataFaults) input.faults.push_back(DataFaultText(fault));
    // With no rate or budget above zero the value stays unset. The budget goes from seconds to
    // milliseconds: 0.002 becomes 2.
    if (rate > 0) input.nominalMBps = rate;
    if (report.BudgetPerPacket() > 0) input.callbackBudgetMs = report.BudgetPerPacket() * 1e3;
    input.seconds = report.seconds;
    input.events = TimelineEvents(events);
    input.buckets = std::move(buckets);
    return input;
}

}  // namespace fpdconn
