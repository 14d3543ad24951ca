/*
 * Writes status and event lines to one stream under one lock, redrawing in place on a terminal and
 * printing plain lines elsewhere.
 */
#include "demo/StatusLine.h"

#include <unistd.h>

namespace fpdconn {

namespace {

constexpr auto kPlainInterval = std::chrono::seconds(1);
constexpr const char* kClearLine = "\r\033[K";

}  // namespace

// Counting from construction, the first plain status appears after a full interval at the
// earliest.
StatusLine::StatusLine(std::FILE* out) : out(out), live(isatty(fileno(out)) != 0), lastPlain(Clock::now()) {}

StatusLine::~StatusLine() { Finish(); }

void StatusLine::Show(const std::string& status)
{
    std::lock_guard<std::mutex> guard(lock);
    if (live) {
        shown = status;
        std::fprintf(out, "%s%s", kClearLine, shown.c_str());
    } else {
        const Clock::time_point now = Clock::now();
        if (now - lastPlain < kPlainInterval) return;
        lastPlain = now;
        std::fprintf(out, "%s\n", status.c_str());
    }
    std::fflush(out);
}

void StatusLine::Print(const std::string& line)
{
    std::lock_guard<std::mutex> guard(lock);
    // Wipes the status, writes the event in its place and redraws the status one line below.
    if (live)
        std::fprintf(out, "%s%s\n%s", kClearLine, line.c_str(), shown.c_str());
    else
        std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
}

void StatusLine::Finish()
{
    std::lock_guard<std::mutex> guard(lock);
    // Clearing the text below makes a second Finish, such as the destructor's, print nothing.
    if (!live || shown.empty()) return;
    std::fprintf(out, "\n");
    std::fflush(out);
    shown.clear();
}

}  // namespace fpdconn
