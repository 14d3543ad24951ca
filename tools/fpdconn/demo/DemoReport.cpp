/*
 * Turns the counts and times of a finished run into a rate, a verdict, a summary and a JSON line.
 * Both outputs take the rate and the verdict from the same two methods, so they agree with each
 * other. Nothing here changes the report, so its fields must be filled in first.
 */
#include "demo/DemoReport.h"

#include "text/FixedText.h"

namespace fpdconn {

double DemoReport::ThroughputMBps() const
{
    // Time spent disconnected does not lower the rate: 80,000,000 bytes in 4 s connected give 20.
    // No connected time gives 0 instead of a division by zero.
    return connectedSeconds > 0 ? counts.bytes / connectedSeconds / 1e6 : 0;
}

// The frame count matters because a run that delivered nothing also has no corrupt frame and no
// gap.
bool DemoReport::Passed() const { return counts.frames > 0 && counts.corrupt == 0 && gapsOutsideLoss == 0; }

void DemoReport::PrintSummary(std::FILE* out) const
{
    std::fprintf(out, "Summary\n");
    std::fprintf(out, "  run              %.1f s, connected %.1f s\n", seconds, connectedSeconds);
    std::fprintf(out, "  delivered        %.1f Mbytes in %llu frames, %.1f Mbytes/s while connected\n",
                 counts.bytes / 1e6, static_cast<unsigned long long>(counts.frames), ThroughputMBps());
    std::fprintf(out, "  corrupt frames   %llu\n", static_cast<unsigned long long>(counts.corrupt));
    std::fprintf(out, "  sequence gaps    %llu, %llu of them outside a loss window\n",
                 static_cast<unsigned long long>(counts.gaps), static_cast<unsigned long long>(gapsOutsideLoss));
    std::fprintf(out, "  link             %llu lost, %llu reconnected", static_cast<unsigned long long>(counts.losses),
                 static_cast<unsigned long long>(counts.reconnects));
    // The newline of the link line comes with the next print, so the line ends properly with or
    // without an outage.
    if (outageSeconds) std::fprintf(out, ", %.1f s from the unplug to the reconnect", *outageSeconds);
    std::fprintf(out, "\n  log              %s\n", logFile.c_str());
    if (Passed())
        std::fprintf(out, "PASSED: every delivered frame intact, no sequence gap outside the loss window\n");
    else if (counts.frames == 0)
        std::fprintf(out, "FAILED: no frame was delivered\n");
    else
        std::fprintf(out, "FAILED: %llu corrupt frames, %llu sequence gaps outside a loss window\n",
                     static_cast<unsigned long long>(counts.corrupt), static_cast<unsigned long long>(gapsOutsideLoss));
}

std::string DemoReport::Json() const
{
    // An outage that was not measured is written as null, not left out, so the set of keys stays
    // the same.
    return "{\"bytes\":" + std::to_string(counts.bytes) + ",\"frames\":" + std::to_string(counts.frames) +
           ",\"corrupt_frames\":" + std::to_string(counts.corrupt) + ",\"gaps\":" + std::to_string(counts.gaps) +
           ",\"gaps_outside_loss\":" + std::to_string(gapsOutsideLoss) +
           ",\"throughput_MBps\":" + Fixed(ThroughputMBps(), 3) + ",\"losses\":" + std::to_string(counts.losses) +
           ",\"reconnects\":" + std::to_string(counts.reconnects) + ",\"seconds\":" + Fixed(seconds, 3) +
           ",\"connected_seconds\":" + Fixed(connectedSeconds, 3) +
           ",\"outage_seconds\":" + (outageSeconds ? Fixed(*outageSeconds, 3) : std::string("null")) +
           ",\"passed\":" + (Passed() ? "true" : "false") + "}";
}

}  // namespace fpdconn
