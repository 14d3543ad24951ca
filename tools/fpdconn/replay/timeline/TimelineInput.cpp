/*
 * Derives the loss windows in one pass over the events in time order. An unplug or a LOST opens a
 * window if none is open, and the next CONNECTED closes it; a CONNECTED with no window open
 * changes nothing.
 */
#include "replay/timeline/TimelineInput.h"

#include <algorithm>
#include <optional>

namespace fpdconn {

std::vector<TimeSpan> LossWindows(std::vector<TimelineEvent> events, double runEnd)
{
    // Works on the function's own copy, so the caller's order is untouched; events at the same
    // time keep the order they came in.
    std::stable_sort(events.begin(), events.end(),
                     [](const TimelineEvent& a, const TimelineEvent& b) { return a.at < b.at; });
    std::vector<TimeSpan> windows;
    std::optional<double> open;
    for (const TimelineEvent& event : events) {
        switch (event.kind) {
        case TimelineEvent::Kind::Unplug:
        case TimelineEvent::Kind::LostReported:
            // The module's notice of an unplug belongs to the window the unplug opened.
            if (!open) open = event.at;
            break;
        case TimelineEvent::Kind::Connected:
            if (open) windows.push_back({*open, event.at});
            open.reset();
            break;
        default:
            break;
        }
    }
    // A window opened after `runEnd` gets length 0 instead of a negative one: opened at 5 with a
    // run end of 4, it is 5 to 5.
    if (open) windows.push_back({*open, std::max(*open, runEnd)});
    return windows;
}

}  // namespace fpdconn
