#pragma once
// The kit's verdict: a line on standard output for each failed check, and the exit code.

#include <stdint.h>

#include "Kernel32.h"

class Report {
public:
    void Say(const char* text)
    {
        uint32_t length = 0;
        while (text[length] != '\0') ++length;
        uint32_t written = 0;
        WriteFile(GetStdHandle(kStdOutput), text, length, &written, nullptr);
    }

    // Returns `holds`, so that a check can guard what depends on it.
    bool Check(bool holds, const char* what)
    {
        if (!holds) {
            ++failures;
            Say("FAILED: ");
            Say(what);
            Say("\n");
        }
        return holds;
    }

    [[noreturn]] void Finish(const char* passed)
    {
        Say(failures == 0 ? passed : "the kit's checks failed\n");
        ExitProcess(failures == 0 ? 0 : 1);
    }

private:
    int failures = 0;
};
