#pragma once
// A broken invariant ends the run as a crash, which libFuzzer reports with the input.

#include <cstdio>
#include <cstdlib>

namespace fuzzing {

inline void Check(bool holds, const char* invariant)
{
    if (holds) return;
    std::fprintf(stderr, "invariant broken: %s\n", invariant);
    std::abort();
}

}  // namespace fuzzing
