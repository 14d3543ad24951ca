// The log's size cap: a full file moves to "<name>.1" and a fresh one starts, without losing or
// splitting a line, also when two loggers write the same file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LogTestSupport.h"
#include "log/CLog.h"

namespace {

namespace fs = std::filesystem;

// Writes through real CLog objects into the fixture's directory, then judges the result from file
// sizes and message texts alone. Expected sizes come from logtest::LineBytes, which counts the
// calling thread's id, so the lines have to be written by the test's own thread and stay ASCII.
// Reading the rolled file before the current one gives the lines in the order they were written.
constexpr const char* kName = "ConnUSBfifo.log";
constexpr const char* kRolled = "ConnUSBfifo.log.1";

class LogRollover : public logtest::LogDirFixture {
protected:
    fs::path File(const char* name) const { return dir / name; }
    std::uint64_t SizeOf(const char* name) const { return fs::file_size(File(name)); }

    std::vector<std::string> Texts(const char* name) const { return logtest::Texts(File(name)); }

    // A file of `bytes` that is no log of ours.
    void Prefill(const char* name, std::uint64_t bytes) const
    {
        std::ofstream(File(name), std::ios::binary).put('#');
        // Growing the file pads it with zero bytes, so it holds no newline, and a line appended to
        // it cannot be read back on its own.
        fs::resize_file(File(name), bytes);
    }
};

TEST_F(LogRollover, AFullFileMovesAsideAndEveryLineIsKeptWhole)
{
    const std::wstring padding(1000, L'p');
    const std::uint64_t lineBytes = logtest::LineBytes(L"n=00000 " + padding);
    // The quotient fills the first file and 500 lines go to the second. The cap must hold more
    // than 500 lines, or a second rollover would replace the first rolled file. With a five-digit
    // thread id a line takes 35 + 5 + 1008 = 1048 bytes.
    const int lines = static_cast<int>(CLog::kMaxFileBytes / lineBytes) + 500;
    {
        CLog log(PathOf(kName));
        for (int i = 0; i < lines; ++i) log.info(L"n=%05d %s", i, padding.c_str());
    }

    EXPECT_LE(SizeOf(kRolled), CLog::kMaxFileBytes);
    EXPECT_GT(SizeOf(kRolled), CLog::kMaxFileBytes - lineBytes) << "rolled only when the next line did not fit";
    std::vector<std::string> texts = Texts(kRolled);
    const std::vector<std::string> after = Texts(kName);
    EXPECT_EQ(texts.size(), CLog::kMaxFileBytes / lineBytes);
    texts.insert(texts.end(), after.begin(), after.end());
    // Stops here on a wrong count, because the loop below indexes texts up to lines.
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(lines));
    const std::string tail = " " + std::string(1000, 'p');
    for (int i = 0; i < lines; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "n=%05d", i);
        ASSERT_EQ(texts[i], number + tail) << "line " << i;
    }
}

TEST_F(LogRollover, TheLineThatNoLongerFitsRollsTheFileOverReplacingTheOlderOne)
{
    const auto lineBytes = static_cast<std::int64_t>(logtest::LineBytes(L"next"));
    const struct {
        const char* what;
        // Signed, so that a file already over the cap can be given as negative room: -7 makes it 7
        // bytes larger than the cap.
        std::int64_t room;  // bytes below the cap before the line
        bool rolls;
    } cases[] = {
        {"the line fills the file exactly", lineBytes, false},
        {"one byte short", lineBytes - 1, true},
        {"already beyond the cap, e.g. from an older build", -7, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(File(kName));
        // Three bytes mark the older rolled file, so its size tells afterwards whether it was
        // replaced.
        Prefill(kRolled, 3);
        const std::uint64_t before = CLog::kMaxFileBytes - c.room;
        Prefill(kName, before);

        CLog(PathOf(kName)).always(L"next");
        if (c.rolls) {
            EXPECT_EQ(SizeOf(kRolled), before) << "the full file, not the older rolled one";
            EXPECT_EQ(Texts(kName), std::vector<std::string>{"next"});
        } else {
            EXPECT_EQ(SizeOf(kRolled), 3u);
            EXPECT_EQ(SizeOf(kName), CLog::kMaxFileBytes);
        }
    }
}

TEST_F(LogRollover, ALoggerSharingTheFileFollowsItToTheNewOneWithoutMovingThatAside)
{
    // Two connection objects of one process given the same directory: two loggers, one file. The
    // second one writes rarely, so it notices the rollover long after the first one made it.
    const std::wstring padding(1000, L'q');
    const std::uint64_t lineBytes = logtest::LineBytes(L"a=00000 " + padding);
    // One line from rare and beforeRoll - 1 from busy fill the file, so busy's line number
    // beforeRoll is the first in the new one.
    const int beforeRoll = static_cast<int>(CLog::kMaxFileBytes / lineBytes);
    CLog busy(PathOf(kName));
    CLog rare(PathOf(kName));
    rare.info(L"b=00000 %s", padding.c_str());
    for (int i = 1; i < beforeRoll + 10; ++i) busy.info(L"a=%05d %s", i, padding.c_str());
    // Were rare to move the file again here, the rolled file would hold busy's ten newest lines
    // instead of the full set.
    rare.info(L"b=00001 %s", padding.c_str());
    busy.info(L"a=99999 %s", padding.c_str());

    const auto tags = [this](const char* name) {
        std::vector<std::string> tags;
        for (const std::string& text : Texts(name)) tags.push_back(text.substr(0, 7));
        return tags;
    };
    const auto tag = [](char writer, int number) {
        char text[16];
        std::snprintf(text, sizeof text, "%c=%05d", writer, number);
        return std::string(text);
    };
    const std::vector<std::string> rolled = tags(kRolled);
    ASSERT_EQ(rolled.size(), static_cast<std::size_t>(beforeRoll));
    EXPECT_EQ(rolled.front(), tag('b', 0));
    EXPECT_EQ(rolled.back(), tag('a', beforeRoll - 1));
    const std::vector<std::string> current = tags(kName);
    // Ten lines of busy, from beforeRoll to beforeRoll + 9, then one from rare and a last one from
    // busy.
    ASSERT_EQ(current.size(), 12u);
    EXPECT_EQ(current[0], tag('a', beforeRoll));
    EXPECT_EQ(current[10], tag('b', 1));
    EXPECT_EQ(current[11], tag('a', 99999));
}

}  // namespace
