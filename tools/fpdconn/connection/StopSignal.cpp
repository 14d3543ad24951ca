#include "connection/StopSignal.h"

#include <csignal>

namespace fpdconn {

namespace {

// A signal handler may only set a flag of this type.
volatile std::sig_atomic_t requested = 0;

extern "C" void Request(int) { requested = 1; }

using Handler = void (*)(int);
Handler previousInterrupt = SIG_DFL;
Handler previousTerminate = SIG_DFL;

}  // namespace

StopSignal::StopSignal()
{
    requested = 0;
    previousInterrupt = std::signal(SIGINT, Request);
    previousTerminate = std::signal(SIGTERM, Request);
}

StopSignal::~StopSignal()
{
    std::signal(SIGINT, previousInterrupt);
    std::signal(SIGTERM, previousTerminate);
}

bool StopSignal::Requested() const { return requested != 0; }

}  // namespace fpdconn
