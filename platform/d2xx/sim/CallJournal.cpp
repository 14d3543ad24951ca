/*
 * Keeps the latest calls under a mutex, growing a vector up to kCapacity and then overwriting the
 * oldest entry.
 */
#include "CallJournal.h"

namespace d2xx::sim {

void CallJournal::Record(Fn fn, std::string_view args, FT_STATUS status) {
    if (!recording.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(mutex);
    if (calls.size() < kCapacity) {
        calls.push_back(Call{fn, std::string(args), status});
        return;
    }
    // Overwriting in place reuses the entry's text buffer.
    Call& call = calls[oldest];
    call.fn = fn;
    call.args.assign(args);
    call.status = status;
    oldest = (oldest + 1) % kCapacity;
}

void CallJournal::SetRecording(bool on) { recording.store(on, std::memory_order_relaxed); }

// `oldest` stays 0 until the ring is full, so the second range is then empty. After 100,003 calls
// it is 3, and entries 0 to 2, the newest, go last.
std::vector<Call> CallJournal::Calls() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<Call> inOrder(calls.begin() + oldest, calls.end());
    inOrder.insert(inOrder.end(), calls.begin(), calls.begin() + oldest);
    return inOrder;
}

void CallJournal::Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    calls.clear();
    oldest = 0;
}

}  // namespace d2xx::sim
