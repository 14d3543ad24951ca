#pragma once
// The wall-clock time of the log lines, in the local time zone.

namespace logging {

struct LocalTime {
    int year;
    int month;  // 1 to 12
    int day;
    int hour;
    int minute;
    int second;
    int millisecond;
};

LocalTime NowLocal();

}  // namespace logging
