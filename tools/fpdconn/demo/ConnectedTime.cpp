/*
 * Adds up the connected spells that have ended and, when read, the one still running, so the
 * figure grows while connected and stands still in between.
 */
#include "demo/ConnectedTime.h"

namespace fpdconn {

void ConnectedTime::Connected()
{
    std::lock_guard<std::mutex> guard(lock);
    if (!since) since = Clock::now();
}

void ConnectedTime::Disconnected()
{
    std::lock_guard<std::mutex> guard(lock);
    if (!since) return;
    total += Clock::now() - *since;
    since.reset();
}

double ConnectedTime::Seconds() const
{
    std::lock_guard<std::mutex> guard(lock);
    const Clock::duration spell = since ? Clock::now() - *since : Clock::duration{};
    return std::chrono::duration<double>(total + spell).count();
}

}  // namespace fpdconn
