#pragma once
// The running commands' output: on a terminal a status line redrawn in place, with event lines
// scrolling above it; elsewhere (a pipe, a file, a CI log) plain lines, the status at most once a
// second. Thread-safe: events come from the module's threads.

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace fpdconn {

class StatusLine {
public:
    explicit StatusLine(std::FILE* out);
    ~StatusLine();  // Finish
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    void Show(const std::string& status);
    void Print(const std::string& line);
    // Leaves the status line behind as a line of its own; what follows starts on a fresh line.
    void Finish();

private:
    using Clock = std::chrono::steady_clock;

    std::mutex lock;
    std::FILE* const out;
    const bool live;
    std::string shown;  // live: what stands on the status line now
    Clock::time_point lastPlain;
};

}  // namespace fpdconn
