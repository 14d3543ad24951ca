/*
 * Chooses a round step and top for an axis from zero, then derives ticks and labels from them.
 */
#include "replay/timeline/RoundAxis.h"

#include <cmath>
#include <cstdio>

namespace fpdconn {

// For 37 and 5 ticks the rough step is 7.4; 1, 2 and 5 fall short, so the step is 10 and the top
// 40. Zero, negative or non-finite input counts as 1.
RoundAxis RoundAxis::Covering(double highest, int ticks)
{
    if (!(highest > 0) || !std::isfinite(highest)) highest = 1;
    const double rough = highest / ticks;
    const double power = std::pow(10, std::floor(std::log10(rough)));
    RoundAxis axis;
    axis.step = 10 * power;
    for (const double mantissa : {1.0, 2.0, 5.0}) {
        if (mantissa * power >= rough * (1 - 1e-9)) {
            axis.step = mantissa * power;
            break;
        }
    }
    // The top is a whole number of steps: counted, not accumulated, so that it stays round.
    axis.top = std::ceil(highest / axis.step - 1e-9) * axis.step;
    return axis;
}

std::vector<double> RoundAxis::Ticks() const
{
    std::vector<double> ticks;
    const long steps = std::lround(top / step);
    for (long i = 0; i <= steps; ++i) ticks.push_back(i * step);
    return ticks;
}

std::string RoundAxis::Label(double value) const
{
    // Step 0.05 gives two decimals.
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace fpdconn
