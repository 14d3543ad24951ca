#pragma once
// SIGINT and SIGTERM while a command runs: instead of killing the process with the connection open,
// they ask the command to stop. The command sees the request between two looks at its progress,
// closes the connection, prints what it has and exits with kExitInterrupted.

namespace fpdconn {

class StopSignal {
public:
    StopSignal();   // installs the handlers, for the object's life
    ~StopSignal();  // puts the previous ones back
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    bool Requested() const;
};

}  // namespace fpdconn
