#pragma once
// Numbers as the tool's summaries and JSON lines write them: with a fixed count of decimals, or to
// three significant digits.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace fpdconn {

inline std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Never in exponent form, so that a JSON reader and a person read it alike: "0.0123", "12.3",
// "12300".
inline std::string Significant(double value, int digits = 3)
{
    if (value == 0 || !std::isfinite(value)) return Fixed(std::isfinite(value) ? value : 0, 0);
    const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    const int decimals = digits - 1 - magnitude;
    if (decimals >= 0) return Fixed(value, decimals);
    const double unit = std::pow(10.0, -decimals);
    return Fixed(std::round(value / unit) * unit, 0);
}

}  // namespace fpdconn
