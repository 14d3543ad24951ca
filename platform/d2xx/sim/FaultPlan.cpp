/*
 * Decides for each call whether an injected fault hits it, consulting just the front rule of that
 * function's queue.
 */
#include "FaultPlan.h"

namespace d2xx::sim {

void FaultPlan::Add(Fn fn, Fault fault, unsigned skip, unsigned count) {
    std::lock_guard<std::mutex> lock(mutex);
    rules[static_cast<std::size_t>(fn)].push_back(Rule{std::move(fault), skip, count});
}

std::optional<Fault> FaultPlan::Next(Fn fn) {
    std::lock_guard<std::mutex> lock(mutex);
    auto& queue = rules[static_cast<std::size_t>(fn)];
    if (queue.empty()) return std::nullopt;
    Rule& rule = queue.front();
    if (rule.skip > 0) {
        --rule.skip;
        return std::nullopt;
    }
    Fault fault = rule.fault;
    // With skip 2 and count 1, the third call is hit and the rule goes. A count of 0 keeps its
    // rule in front until Clear, holding back those behind it.
    if (rule.count > 0 && --rule.count == 0) queue.pop_front();
    return fault;
}

void FaultPlan::Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& queue : rules) queue.clear();
}

}  // namespace d2xx::sim
