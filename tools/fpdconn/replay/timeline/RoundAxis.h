#pragma once
// A value axis that a reader takes in at a glance: from 0 to a round top, with ticks a round step
// apart (1, 2 or 5 times a power of ten), labelled with as many decimals as the step needs.

#include <string>
#include <vector>

namespace fpdconn {

struct RoundAxis {
    double top = 1;
    double step = 0.2;

    // About `ticks` steps from 0 to the first round value at or above `highest` (1 for a
    // `highest` that is not above 0).
    static RoundAxis Covering(double highest, int ticks);

    std::vector<double> Ticks() const;  // 0, step, ..., top
    std::string Label(double value) const;
};

}  // namespace fpdconn
