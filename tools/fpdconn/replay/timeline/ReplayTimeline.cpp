#include "replay/timeline/ReplayTimeline.h"

#include <cstdio>
#include <filesystem>

namespace fpdconn {

namespace {

std::string Figure(double value, const char* unit)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.3g %s", value, unit);
    return text;
}

}  // namespace

TimelineInput ReplayTimeline(const ReplayOptions& options, const HandlerReport& report,
                             const std::vector<HandlerProbe::Loss>& losses, std::vector<TimelineEvent> events,
                             std::vector<TimelineBucket> buckets)
{
    TimelineInput input;
    input.file = std::filesystem::path(options.file).filename().string();
    input.handler = options.handler.empty() ? report.handler : std::filesystem::path(options.handler).filename().string();
    const double rate = report.bytesPerSecond / 1e6;
    input.pace = (options.rateMBps ? "at " + Figure(rate, "Mbytes/s") : "as recorded (" + Figure(rate, "Mbytes/s") + ")") +
                 (options.loops > 1 ? ", " + std::to_string(options.loops) + " passes" : "");
    if (options.unplugAt)
        input.faults.push_back("unplug at " + Figure(*options.unplugAt, "s") + " for " + Figure(options.replugAfter, "s"));
    if (options.stallAt)
        input.faults.push_back("stall at " + Figure(*options.stallAt, "s") + " for " + std::to_string(options.stallMs) + " ms");
    if (options.shortReads) input.faults.push_back("reads of at most " + std::to_string(*options.shortReads) + " bytes");
    if (rate > 0) input.nominalMBps = rate;
    if (report.BudgetPerPacket() > 0) input.callbackBudgetMs = report.BudgetPerPacket() * 1e3;
    input.seconds = report.seconds;
    for (const HandlerProbe::Loss& loss : losses) {
        events.push_back({TimelineEvent::Kind::LostReported, loss.lost});
        if (loss.back >= 0) events.push_back({TimelineEvent::Kind::Connected, loss.back});
    }
    input.events = std::move(events);
    input.buckets = std::move(buckets);
    return input;
}

}  // namespace fpdconn
