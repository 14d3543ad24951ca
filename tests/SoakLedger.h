#pragma once
// Where the soak may lose frames, and where it did. A loss window runs from an Unplug until the
// connection is back, a Clear from its call to its return, a Reopen from the Open after a Close or
// a destruction to the Open's return (deliveries stop at the Close), a HandlerFault over a fault the
// packet handler makes on purpose (a throw, a claim of a packet too long to be delivered); a gap in the delivered sequence is
// explained by a window that overlaps the time between the deliveries on either side of it, and a
// window explains one gap at most (the bytes it drops are one contiguous run of the stream).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace fpdtest {

class SoakLedger {
public:
    using Clock = std::chrono::steady_clock;
    enum class Kind { Unplug, Clear, Reopen, HandlerFault };

    struct Window {
        Kind kind;
        Clock::time_point start;
        Clock::time_point end = Clock::time_point::max();  // still open
    };

    struct Gap {
        uint32_t after;  // the sequence numbers delivered on either side
        uint32_t next;
        Clock::time_point previousDelivery;
        Clock::time_point delivery;
    };

    // Before the Unplug or the Clear call; returns the window's number for End.
    std::size_t Begin(Kind kind)
    {
        std::lock_guard<std::mutex> guard(lock);
        windows.push_back({kind, Clock::now()});
        return windows.size() - 1;
    }

    void End(std::size_t window)
    {
        std::lock_guard<std::mutex> guard(lock);
        windows[window].end = Clock::now();
    }

    void RecordGap(const Gap& gap)
    {
        std::lock_guard<std::mutex> guard(lock);
        gaps.push_back(gap);
    }

    std::size_t Count(Kind kind) const
    {
        std::lock_guard<std::mutex> guard(lock);
        return static_cast<std::size_t>(
            std::count_if(windows.begin(), windows.end(), [kind](const Window& w) { return w.kind == kind; }));
    }

    std::size_t GapCount() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return gaps.size();
    }

    // The gaps that no window explains. Gaps are matched in the order they happened, each to the
    // window among those left over it that closes first, which leaves the later ones for later gaps.
    std::vector<Gap> Unexplained() const
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<bool> used(windows.size(), false);
        std::vector<Gap> unexplained;
        for (const Gap& gap : gaps) {
            std::size_t best = windows.size();
            for (std::size_t i = 0; i < windows.size(); ++i) {
                const Window& w = windows[i];
                if (used[i] || !(w.start < gap.delivery && w.end > gap.previousDelivery)) continue;
                if (best == windows.size() || w.end < windows[best].end) best = i;
            }
            if (best == windows.size()) {
                unexplained.push_back(gap);
            } else {
                used[best] = true;
            }
        }
        return unexplained;
    }

    // Whether the span between two deliveries overlaps an unplug window, where deliveries stop.
    bool InUnplugWindow(Clock::time_point from, Clock::time_point to) const
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::any_of(windows.begin(), windows.end(), [&](const Window& w) {
            return w.kind == Kind::Unplug && w.start < to && w.end > from;
        });
    }

private:
    mutable std::mutex lock;
    std::vector<Window> windows;  // in the order they began
    std::vector<Gap> gaps;        // in the order they were delivered
};

}  // namespace fpdtest
