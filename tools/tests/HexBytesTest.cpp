/*
 * A table of texts runs through the parser: an even, non-zero count of hex digits in either case
 * yields one byte per pair, and anything else, a "0x" prefix included, yields no value.
 */
#include <gtest/gtest.h>

#include "text/HexBytes.h"

namespace {

TEST(HexBytesTest, ParsesPairsOfHexDigitsOnly)
{
    using Bytes = std::vector<uint8_t>;
    const std::pair<std::string, std::optional<Bytes>> cases[] = {
        {"a5", Bytes{0xA5}},
        {"A55a3C", Bytes{0xA5, 0x5A, 0x3C}},
        {"00ff", Bytes{0x00, 0xFF}},
        {"", std::nullopt},
        {"a", std::nullopt},
        {"a55", std::nullopt},
        {"g0", std::nullopt},
        {"0x", std::nullopt},
        {"0xA5", std::nullopt},
        {"a5 5a", std::nullopt},
    };
    for (const auto& [text, bytes] : cases) EXPECT_EQ(fpdconn::ParseHexBytes(text), bytes) << '"' << text << '"';
}

}  // namespace
