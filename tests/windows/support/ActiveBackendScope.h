#pragma once
// Makes a D2XX backend the active one for a scope, and the one before it again afterwards.

#include "d2xx/Backend.h"

namespace fpdtest {

class ActiveBackendScope {
public:
    explicit ActiveBackendScope(d2xx::Backend& backend) : previous(d2xx::ActiveBackend())
    {
        d2xx::SetActiveBackend(backend);
    }
    ~ActiveBackendScope() { d2xx::SetActiveBackend(previous); }
    ActiveBackendScope(const ActiveBackendScope&) = delete;
    ActiveBackendScope& operator=(const ActiveBackendScope&) = delete;

private:
    d2xx::Backend& previous;
};

}  // namespace fpdtest
