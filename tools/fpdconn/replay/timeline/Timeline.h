#pragma once
// A replay drawn as one SVG picture to be read at a glance: the delivered and the dropped rate, the
// ring's fill and the longest ParsePacket and OnPacketReceived, each in a panel of its own over one
// time axis, with round ticks and light grid lines on both axes, the reference each is read against
// (the nominal rate, the ring's capacity, the callback budget), the loss windows and host stalls
// shaded, and a marker for each event.
//
// For the tests and for scripts the elements say what they are: the series are paths with the
// ids "delivered-rate", "dropped-rate", "ring-fill", "parse-time" and "receive-time"; grid lines
// and tick labels have the classes "grid-x", "grid-y", "tick-x" and "tick-y"; reference lines the
// class "reference" and a data-reference of "nominal-rate", "ring-capacity" or "callback-budget";
// markers the class "marker" and a data-event of "unplug", "lost", "replug", "connected", "stall",
// "loop" or "data-fault"; the shaded spans the classes "loss" and "stall".

#include <string>

#include "replay/timeline/TimelineInput.h"

namespace fpdconn {

std::string TimelineSvg(const TimelineInput& input);

}  // namespace fpdconn
