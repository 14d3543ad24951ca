#pragma once
// A line for whoever watches the program: its standard error, and the debugger's output, where a
// Windows program without a console is heard.

#include <string>

namespace d2xx {

void WriteDebugLine(const std::string& line);

}  // namespace d2xx
