#pragma once
// The inputs of one D2XX call as the journal shows them (Call::ToString), built in place: the
// transfers journal thousands of calls a second and must not allocate for it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../D2xx.h"

namespace d2xx::sim {

class ArgText {
public:
    ArgText() = default;
    // Starts with the handle: label 0 is one the bus did not issue since the last Reset.
    ArgText(FT_HANDLE handle, unsigned label);

    ArgText& Dec(uint64_t value);
    ArgText& Hex(uint64_t value, int digits);
    ArgText& Quoted(const char* text);  // at most 64 characters of it
    ArgText& Word(const char* word);

    std::string_view View() const { return {text, length}; }

private:
    template <class... Args>
    ArgText& Append(const char* format, Args... args);

    char text[128];
    std::size_t length = 0;
};

}  // namespace d2xx::sim
