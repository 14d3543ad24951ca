// Narrow text to wide characters on POSIX, counted as MultiByteToWideChar counts: UTF-8 whatever the
// locale, and every byte that is no part of valid UTF-8 kept as a code of its own, so that no text
// is refused and no two texts read alike.

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "os/Text.h"

namespace {

// Switches the process to a locale for the test's lifetime.
class LocaleScope {
public:
    explicit LocaleScope(const char* name) : previous(std::setlocale(LC_ALL, nullptr))
    {
        active = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~LocaleScope() { std::setlocale(LC_ALL, previous.c_str()); }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;
    bool Active() const { return active; }

private:
    std::string previous;
    bool active;
};

struct Case {
    const char* text;
    std::wstring wide;
};

// The code that stands for a byte that is no part of valid UTF-8.
wchar_t Escaped(unsigned char byte)
{
    return static_cast<wchar_t>(os::kEscapedByte + byte);
}

void ExpectConversions(std::initializer_list<Case> cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::size_t expected = c.wide.size() + 1;  // the terminator counts
        EXPECT_EQ(os::AnsiToWideChars(c.text, nullptr, 0), expected);
        wchar_t out[32];
        ASSERT_EQ(os::AnsiToWideChars(c.text, out, 32), expected);
        EXPECT_EQ(std::wstring(out, expected - 1), c.wide);
        EXPECT_EQ(out[expected - 1], L'\0');
        // (A count of 0 would ask for the size.)
        if (expected > 1) {
            EXPECT_EQ(os::AnsiToWideChars(c.text, out, expected - 1), 0u) << "one too few";
        }
    }
}

// Replaces two tests that had the "C" locale refuse anything beyond ASCII, and the UTF-8 locale
// refuse bytes that are no UTF-8: a log directory of such bytes was lost.
TEST(OsText, ReadsUtf8InAnyLocale)
{
    for (const char* name : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(name);
        LocaleScope locale(name);
        if (!locale.Active()) {
            std::cout << "no locale " << name << "\n";
            continue;
        }
        ExpectConversions({{"", L""},
                           {"FT232H Serial", L"FT232H Serial"},
                           {"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", L"Gr\u00FC\u00DFe \u20AC"},
                           {"\xF0\x9D\x84\x9E!", L"\U0001D11E!"},
                           {"\xF4\x8F\xBF\xBF", L"\U0010FFFF"}});
    }
}

TEST(OsText, KeepsEachByteThatIsNoUtf8AsACodeOfItsOwn)
{
    ExpectConversions({
        {"caf\xE9", std::wstring(L"caf") + Escaped(0xE9)},  // Latin-1
        {"\xFF\xFE", {Escaped(0xFF), Escaped(0xFE)}},
        {"\x80x", {Escaped(0x80), L'x'}},                               // a stray continuation
        {"ab\xC3(", {L'a', L'b', Escaped(0xC3), L'('}},                 // a missing continuation
        {"\xE2\x82", {Escaped(0xE2), Escaped(0x82)}},                   // cut short by the end
        {"\xC0\xAF", {Escaped(0xC0), Escaped(0xAF)}},                   // an overlong '/'
        {"\xE0\x80\xAF", {Escaped(0xE0), Escaped(0x80), Escaped(0xAF)}},  // another one
        // U+0080 and U+07FF in three bytes: their own form takes two.
        {"\xE0\x82\x80", {Escaped(0xE0), Escaped(0x82), Escaped(0x80)}},
        {"\xE0\x9F\xBF", {Escaped(0xE0), Escaped(0x9F), Escaped(0xBF)}},
        {"\xED\xA0\x80", {Escaped(0xED), Escaped(0xA0), Escaped(0x80)}},  // a surrogate
        {"\xF4\x90\x80\x80", {Escaped(0xF4), Escaped(0x90), Escaped(0x80), Escaped(0x80)}},  // beyond U+10FFFF
        {"\xC3\xA9\xE9", {L'\u00E9', Escaped(0xE9)}},  // the same letter in UTF-8 and Latin-1
    });
}

TEST(OsText, NullTextCannotBeConverted)
{
    EXPECT_EQ(os::AnsiToWideChars(nullptr, nullptr, 0), 0u);
}

}  // namespace
