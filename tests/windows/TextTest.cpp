// Narrow text to wide characters on Windows: the ANSI code page, counted as MultiByteToWideChar
// counts, terminator included.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "os/Text.h"

namespace {

struct Case {
    const char* text;
    const wchar_t* wide;
};

void ExpectConversions(std::initializer_list<Case> cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::size_t expected = std::wstring(c.wide).size() + 1;
        EXPECT_EQ(os::AnsiToWideChars(c.text, nullptr, 0), expected);
        wchar_t out[32];
        ASSERT_EQ(os::AnsiToWideChars(c.text, out, 32), expected);
        EXPECT_EQ(std::wstring(out), c.wide);
        // (A count of 0 would ask for the size.)
        if (expected > 1) {
            EXPECT_EQ(os::AnsiToWideChars(c.text, out, expected - 1), 0u) << "one too few";
        }
    }
}

TEST(WinText, ConvertsAsciiCountingTheTerminator)
{
    ExpectConversions({{"", L""}, {"FT232H Serial", L"FT232H Serial"}});
    EXPECT_EQ(os::AnsiToWideChars(nullptr, nullptr, 0), 0u);
}

TEST(WinText, ConvertsTheAnsiCodePage)
{
    if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not Windows-1252";
    ExpectConversions({{"caf\xE9", L"caf\u00E9"}, {"\x80 5", L"\u20AC 5"}, {"\xC4\xD6\xDC", L"\u00C4\u00D6\u00DC"}});
}

}  // namespace
