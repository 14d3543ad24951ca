#pragma once
// The timeline of one `fpdconn replay`: its options and report for the title and the reference
// lines, the sampler's buckets and the run's events.

#include <vector>

#include "Commands.h"
#include "replay/probe/HandlerProbe.h"
#include "replay/report/HandlerReport.h"
#include "replay/timeline/TimelineInput.h"

namespace fpdconn {

// `events` are the tool's own (unplug, replug, stalls); the module's reports of each loss come
// from `losses`, as the handler heard them.
TimelineInput ReplayTimeline(const ReplayOptions& options, const HandlerReport& report,
                             const std::vector<HandlerProbe::Loss>& losses, std::vector<TimelineEvent> events,
                             std::vector<TimelineBucket> buckets);

}  // namespace fpdconn
