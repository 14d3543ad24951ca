#include "Diagnostics.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "os/CriticalSection.h"

namespace d2xx {

namespace {
using Entry = std::pair<DiagnosticSink, void*>;

// Held while the sinks are called, so that a removal waits for a call in progress.
os::CriticalSection& SinksLock() {
    static auto* const lock = new os::CriticalSection(0);  // never destroyed: lines may come at exit
    return *lock;
}

std::vector<Entry>& Sinks() {
    static auto* const sinks = new std::vector<Entry>;
    return *sinks;
}
}  // namespace

void AddDiagnosticSink(DiagnosticSink sink, void* context) {
    std::lock_guard<os::CriticalSection> lock(SinksLock());
    Sinks().emplace_back(sink, context);
}

void RemoveDiagnosticSink(DiagnosticSink sink, void* context) {
    std::lock_guard<os::CriticalSection> lock(SinksLock());
    std::vector<Entry>& sinks = Sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), Entry(sink, context)), sinks.end());
}

void Diagnose(const char* line) {
    std::lock_guard<os::CriticalSection> lock(SinksLock());
    for (const Entry& entry : Sinks()) entry.first(entry.second, line);
}

}  // namespace d2xx
