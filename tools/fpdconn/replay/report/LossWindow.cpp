/*
 * Tells whether a jump in frame numbers is explained by the latest loss, which Begin opens and End
 * closes under one lock.
 */
#include "replay/report/LossWindow.h"

namespace fpdconn {

void LossWindow::Begin()
{
    std::lock_guard<std::mutex> guard(lock);
    phase = Phase::Open;
    begun = Clock::now();
}

void LossWindow::End(uint32_t producing)
{
    std::lock_guard<std::mutex> guard(lock);
    // Without an open window, End leaves the earlier bounds alone.
    if (phase != Phase::Open) return;
    phase = Phase::Closed;
    lastProduced = producing;
    ended = Clock::now();
}

bool LossWindow::Covers(uint32_t expected, uint32_t received) const
{
    if (received <= expected) return false;  // a frame again or out of order is never a loss
    std::lock_guard<std::mutex> guard(lock);
    switch (phase) {
    case Phase::Open:
        return true;
    case Phase::Closed:
        // The missing frames run up to received - 1: with lastProduced 120, a jump to 121 is
        // covered and one to 122 is not.
        return received - 1 <= lastProduced;
    default:
        return false;
    }
}

std::optional<LossWindow::Clock::duration> LossWindow::Duration() const
{
    std::lock_guard<std::mutex> guard(lock);
    if (phase != Phase::Closed) return std::nullopt;
    return ended - begun;
}

}  // namespace fpdconn
