/*
 * Splits one reading of the system clock into local calendar fields and milliseconds.
 */
#include "log/LocalTime.h"

#include <chrono>
#include <ctime>

namespace logging {

LocalTime NowLocal()
{
    // Read once for both parts: two readings could straddle a second and pair the old second with
    // new milliseconds.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
    std::tm parts{};
    // The reentrant forms: std::localtime shares one result among all threads.
#if defined(_WIN32)
    localtime_s(&parts, &seconds);
#else
    localtime_r(&seconds, &parts);
#endif
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
            static_cast<int>(sinceEpoch.count() % 1000)};
}

}  // namespace logging
