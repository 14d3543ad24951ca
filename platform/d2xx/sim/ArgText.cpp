/*
 * Builds one line of text in a fixed buffer inside the object: each call formats one input and
 * adds it after the previous ones, separated by a comma and a space. All of it goes through
 * Append, which keeps the length inside the buffer, so text that is too long is cut off rather
 * than refused.
 */
#include "ArgText.h"

#include <algorithm>
#include <cstdio>

namespace d2xx::sim {

ArgText::ArgText(FT_HANDLE handle, unsigned label) {
    if (!handle) {
        Word("null");
    } else if (label == 0) {
        Word("h?");
    } else {
        Append("h%u", label);
    }
}

template <class... Args>
ArgText& ArgText::Append(const char* format, Args... args) {
    // The separator goes in only if it leaves room for the terminating null: at length 125 it
    // still fits and gives 127, at 126 it is left out.
    if (length > 0 && length + 2 < sizeof text) {
        text[length++] = ',';
        text[length++] = ' ';
    }
    const int n = std::snprintf(text + length, sizeof text - length, format, args...);
    // snprintf returns the length it wanted, not what it wrote. With 120 characters held and 20
    // more to add, 140 is cut to 127, which is what the buffer really holds; a negative result, an
    // error, counts as 0.
    length = std::min(length + static_cast<std::size_t>(std::max(n, 0)), sizeof text - 1);
    return *this;
}

ArgText& ArgText::Dec(uint64_t value) {
    return Append("%llu", static_cast<unsigned long long>(value));
}

ArgText& ArgText::Hex(uint64_t value, int digits) {
    return Append("0x%0*llx", digits, static_cast<unsigned long long>(value));
}

ArgText& ArgText::Quoted(const char* text) { return Append("\"%.64s\"", text); }

ArgText& ArgText::Word(const char* word) { return Append("%s", word); }

}  // namespace d2xx::sim
