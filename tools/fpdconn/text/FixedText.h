#pragma once
// A number with a fixed count of decimals, as the tool's summaries and JSON lines write it.

#include <cstdio>
#include <string>

namespace fpdconn {

inline std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace fpdconn
