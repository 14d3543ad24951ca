#pragma once
// The timeline of one `fpdconn replay`: its options and report for the title and the reference
// lines, the sampler's buckets, and the run's events as the report records them.

#include <vector>

#include "Commands.h"
#include "replay/report/HandlerReport.h"
#include "replay/report/ReplayEvents.h"
#include "replay/timeline/TimelineInput.h"

namespace fpdconn {

// A marker for each event that happened; a data fault's marker says what it did where.
std::vector<TimelineEvent> TimelineEvents(const ReplayEvents& events);

TimelineInput ReplayTimeline(const ReplayOptions& options, const HandlerReport& report, const ReplayEvents& events,
                             std::vector<TimelineBucket> buckets);

}  // namespace fpdconn
