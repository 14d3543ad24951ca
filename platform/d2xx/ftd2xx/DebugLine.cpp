/*
 * Appends the newline once, so stderr and OutputDebugStringA receive the same text.
 */
#include "DebugLine.h"

#include <windows.h>

#include <cstdio>

namespace d2xx {

void WriteDebugLine(const std::string& line)
{
    const std::string text = line + "\n";
    std::fputs(text.c_str(), stderr);
    OutputDebugStringA(text.c_str());
}

}  // namespace d2xx
