// clock_gettime, which the C++ runtime's clocks and waits call in MinGW's POSIX thread model,
// defined here so that the linker takes no object of the thread runtime's for it: winpthreads keeps
// it in one object with clock_settime, which would put SetSystemTime into the import table of
// sim/ftd2xx.dll (fpdconn.exe takes that object for other calls of its own). The readings are
// winpthreads' own: the system time for CLOCK_REALTIME, the performance counter for
// CLOCK_MONOTONIC, the kernel and user times for the CPU-time clocks.

#include <errno.h>
#include <time.h>
#include <windows.h>

namespace {

constexpr long long kNanosPerSecond = 1000000000;
constexpr long long kFileTimeOfUnixEpoch = 116444736000000000;  // 100 ns units since 1601

timespec FromHundredNanos(unsigned long long units)
{
    timespec ts;
    ts.tv_sec = static_cast<time_t>(units / 10000000);
    ts.tv_nsec = static_cast<long>(units % 10000000 * 100);
    return ts;
}

unsigned long long Units(const FILETIME& time)
{
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

extern "C" int __cdecl clock_gettime(clockid_t clock, struct timespec* ts)
{
    FILETIME creation, exit, kernel, user;
    switch (clock) {
    case CLOCK_REALTIME:
    case CLOCK_REALTIME_COARSE: {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        *ts = FromHundredNanos(Units(now) - kFileTimeOfUnixEpoch);
        return 0;
    }
    case CLOCK_MONOTONIC: {
        LARGE_INTEGER frequency, count;
        if (!QueryPerformanceFrequency(&frequency) || !QueryPerformanceCounter(&count)) break;
        // Split before scaling: count * 10^9 would overflow after a few days of uptime.
        ts->tv_sec = static_cast<time_t>(count.QuadPart / frequency.QuadPart);
        ts->tv_nsec = static_cast<long>(count.QuadPart % frequency.QuadPart * kNanosPerSecond / frequency.QuadPart);
        return 0;
    }
    case CLOCK_PROCESS_CPUTIME_ID:
        if (!GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user)) break;
        *ts = FromHundredNanos(Units(kernel) + Units(user));
        return 0;
    case CLOCK_THREAD_CPUTIME_ID:
        if (!GetThreadTimes(GetCurrentThread(), &creation, &exit, &kernel, &user)) break;
        *ts = FromHundredNanos(Units(kernel) + Units(user));
        return 0;
    default:
        break;
    }
    errno = EINVAL;
    return -1;
}
