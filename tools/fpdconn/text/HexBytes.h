#pragma once
// The byte arguments of `fpdconn send`.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fpdconn {

// "a55A3c" gives A5 5A 3C; nullopt unless the text is one or more pairs of hex digits.
std::optional<std::vector<uint8_t>> ParseHexBytes(const std::string& text);

}  // namespace fpdconn
