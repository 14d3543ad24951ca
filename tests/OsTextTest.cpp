// Narrow text in the locale's encoding to wide characters, counted as MultiByteToWideChar does.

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
    const wchar_t* wide;  // null when it cannot be converted
};

void ExpectConversions(std::initializer_list<Case> cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::size_t needed = os::AnsiToWideChars(c.text, nullptr, 0);
        wchar_t out[32];
        const std::size_t written = os::AnsiToWideChars(c.text, out, 32);
        if (c.wide == nullptr) {
            EXPECT_EQ(needed, 0u);
            EXPECT_EQ(written, 0u);
            continue;
        }
        const std::size_t expected = std::wstring(c.wide).size() + 1;  // the terminator counts
        EXPECT_EQ(needed, expected);
        ASSERT_EQ(written, expected);
        EXPECT_EQ(std::wstring(out), c.wide);
        // (A count of 0 would ask for the size.)
        if (expected > 1) {
            EXPECT_EQ(os::AnsiToWideChars(c.text, out, expected - 1), 0u) << "one too few";
        }
    }
}

TEST(OsText, ConvertsAsciiInTheCLocale)
{
    LocaleScope locale("C");
    ExpectConversions({{"", L""}, {"FT232H Serial", L"FT232H Serial"}, {"caf\xC3\xA9", nullptr}});
}

TEST(OsText, ConvertsTheLocalesMultibyteText)
{
    LocaleScope locale("C.UTF-8");
    if (!locale.Active()) GTEST_SKIP() << "no C.UTF-8 locale";
    ExpectConversions({{"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", L"Gr\u00FC\u00DFe \u20AC"},
                       {"\xF0\x9D\x84\x9E!", L"\U0001D11E!"},
                       {"ab\xC3(", nullptr},
                       {"\xFF", nullptr}});
}

TEST(OsText, NullTextCannotBeConverted)
{
    EXPECT_EQ(os::AnsiToWideChars(nullptr, nullptr, 0), 0u);
}

}  // namespace
