/*
 * Routes SIGINT and SIGTERM to one handler for the object's lifetime, then restores the previous
 * ones.
 */
#include "os/StopSignals.h"

#include <csignal>

namespace os {

struct StopSignals::Previous {
    Handler interrupt;
    Handler terminate;
};

// std::signal returns the handler it replaces, so installing also saves.
StopSignals::StopSignals(Handler handler)
    : previous(std::make_unique<Previous>(Previous{std::signal(SIGINT, handler), std::signal(SIGTERM, handler)}))
{
}

StopSignals::~StopSignals()
{
    std::signal(SIGINT, previous->interrupt);
    std::signal(SIGTERM, previous->terminate);
}

}  // namespace os
