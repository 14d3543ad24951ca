#include "connection/StopSignal.h"

#include <csignal>
#include <optional>

#include "StopSignals.h"

namespace fpdconn {

namespace {

// A signal handler may only set a flag of this type.
volatile std::sig_atomic_t requested = 0;

extern "C" void Request(int) { requested = 1; }

// One command runs at a time.
std::optional<os::StopSignals> installed;

}  // namespace

StopSignal::StopSignal()
{
    requested = 0;
    installed.emplace(Request);
}

StopSignal::~StopSignal() { installed.reset(); }

bool StopSignal::Requested() const { return requested != 0; }

}  // namespace fpdconn
