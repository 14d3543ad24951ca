#pragma once
// SIGINT and SIGTERM handed to a handler for the object's life, in place of ending the process, for
// programs outside the module (fpdconn); the handler may only set a flag of type sig_atomic_t. On
// POSIX a blocking call that one of them interrupts fails (EINTR) instead of going on waiting, as it
// would under std::signal, so that the program gets to look at the flag. On Windows the C runtime
// delivers them (Ctrl+C, Ctrl+Break).

#include <memory>

namespace os {

class StopSignals {
public:
    using Handler = void (*)(int);
    explicit StopSignals(Handler handler);
    ~StopSignals();  // puts back the handlers there were before
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct Previous;
    const std::unique_ptr<Previous> previous;
};

}  // namespace os
