/*
 * Installs one handler for both signals and keeps the displaced actions for the destructor to
 * reinstate, so overlapping objects must end in reverse order.
 */
#include "os/StopSignals.h"

#include <signal.h>

namespace os {

struct StopSignals::Previous {
    struct sigaction interrupt;
    struct sigaction terminate;
};

StopSignals::StopSignals(Handler handler) : previous(std::make_unique<Previous>())
{
    struct sigaction action = {};
    action.sa_handler = handler;
    // With nothing extra blocked, SIGTERM can interrupt the handler while it runs for SIGINT, and
    // vice versa.
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: see the header
    sigaction(SIGINT, &action, &previous->interrupt);
    sigaction(SIGTERM, &action, &previous->terminate);
}

StopSignals::~StopSignals()
{
    sigaction(SIGINT, &previous->interrupt, nullptr);
    sigaction(SIGTERM, &previous->terminate, nullptr);
}

}  // namespace os
