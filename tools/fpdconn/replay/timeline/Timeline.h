#pragma once
// A run over time, sampled by the command's status loop, drawn as one SVG picture: the delivered
// rate, the ring's fill and the longest callback of each interval, in three panels over one time
// axis, with the loss windows and the host stalls shaded. The polylines carry the ids
// "delivered-rate", "ring-fill" and "callback-time", the shaded spans the classes "loss" and
// "stall".

#include <cstdint>
#include <string>
#include <vector>

#include "replay/report/HandlerReport.h"

namespace fpdconn {

class Timeline {
public:
    struct Point {
        double seconds;
        double deliveredMBps;
        double ringFillMiB;  // 0 where not known
        double longestCallbackMs;
    };

    void Add(const Point& point) { points.push_back(point); }
    bool Empty() const { return points.empty(); }

    // The whole picture; `title` in its heading.
    std::string Svg(const std::string& title, const std::vector<Window>& losses, const std::vector<Window>& stalls) const;

private:
    std::vector<Point> points;
};

// Writes `text` to `path`; false when that fails.
bool WriteTextFile(const std::string& path, const std::string& text);

}  // namespace fpdconn
