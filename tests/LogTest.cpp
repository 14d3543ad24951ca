// The logger: its line format, which levels a priority lets through, the wide formats, and whole
// lines from many threads.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "LogTestSupport.h"
#include "log/CLog.h"
#include "os/ThreadPriority.h"

namespace {

using logtest::Line;

// Writes through CLog into a fresh directory and reads the file back with the fixture's Lines(),
// which splits each line into stamp, level, thread and text and fails the test on a line of
// another form. Several tests read while the logger is still alive, so they also need a line to be
// in the file once the call returns. Line counts are asserted before lines are indexed. The
// concurrent test instead joins its threads and destroys the logger before it reads.
class Log : public logtest::LogDirFixture {};

// The log's own timestamp form; such stamps sort like the times they stand for.
std::string StampNow()
{
    // Seconds and milliseconds come from this one reading; two readings could fall on either side
    // of a full second and give a stamp nearly a second off.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char text[32];
    const std::size_t used = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    // strftime returned 19, the length without the terminator, so the fraction overwrites the
    // terminator: 7 ms appends ".007".
    std::snprintf(text + used, sizeof text - used, ".%03lld", ms);
    return text;
}

TEST_F(Log, WritesStampLevelThreadAndMessage)
{
    CLog log(PathOf("log.txt"));
    ASSERT_TRUE(log.IsWriting());
    const std::string before = StampNow();
    log.always(L"first");
    log.warn(L"second");
    const std::string after = StampNow();

    const std::vector<Line> lines = Lines("log.txt");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, "ALWAYS");
    EXPECT_EQ(lines[0].text, "first");
    EXPECT_EQ(lines[1].level, "WARN  ");
    EXPECT_EQ(lines[1].text, "second");
    for (const Line& line : lines) {
        // Equality is allowed at both ends, since the calls may fall within the same millisecond.
        EXPECT_LE(before, line.stamp);
        EXPECT_LE(line.stamp, after);
        EXPECT_EQ(line.thread, os::CurrentThreadId());
    }
}

TEST_F(Log, AppendsToAnExistingFile)
{
    // The temporary logger is destroyed at the end of the statement, so the next one opens a file
    // that already has a line.
    CLog(PathOf("log.txt")).info(L"one");
    CLog(PathOf("log.txt")).info(L"two");
    const std::vector<Line> lines = Lines("log.txt");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "one");
    EXPECT_EQ(lines[1].text, "two");
}

TEST_F(Log, PriorityChoosesTheLevels)
{
    // The rows -3 and 5 lie outside the steps that change anything and must act like -2 and 1.
    const struct {
        int priority;
        std::set<std::string> levels;
    } cases[] = {
        {-3, {"ALWAYS"}},
        {-2, {"ALWAYS"}},
        {-1, {"WARN  ", "ALWAYS"}},
        {0, {"INFO  ", "WARN  ", "ALWAYS"}},
        {1, {"DEBUG ", "INFO  ", "WARN  ", "ALWAYS"}},
        {5, {"DEBUG ", "INFO  ", "WARN  ", "ALWAYS"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.priority);
        // Adding 10 keeps the minus sign out of the name, so -3 gives p7.txt, and each case reads
        // only its own lines.
        const std::string file = "p" + std::to_string(c.priority + 10) + ".txt";
        CLog log(PathOf(file.c_str()));
        EXPECT_EQ(log.GetPriority(), 0) << "the default";
        log.SetPriority(c.priority);
        EXPECT_EQ(log.GetPriority(), c.priority);
        log.debug(L"d");
        log.info(L"i");
        log.warn(L"w");
        log.always(L"a");
        std::set<std::string> written;
        for (const Line& line : Lines(file.c_str())) written.insert(line.level);
        EXPECT_EQ(written, c.levels);
        // IsEnabled must agree with what was really written, so that a caller may use it to skip
        // costly work.
        EXPECT_EQ(log.IsEnabled(CLog::Level::Debug), c.levels.count("DEBUG ") == 1);
        EXPECT_EQ(log.IsEnabled(CLog::Level::Info), c.levels.count("INFO  ") == 1);
        EXPECT_EQ(log.IsEnabled(CLog::Level::Warn), c.levels.count("WARN  ") == 1);
        EXPECT_TRUE(log.IsEnabled(CLog::Level::Always));
    }
}

TEST_F(Log, FormatsReadPercentSAsAWideString)
{
    const std::wstring longFormat = std::wstring(400, L'.') + L"%s|%d";
    // Standard wide printf functions take a narrow string for %s and need %ls for a wide one. The
    // rows check that %s takes a wide string here, with its flags, width and precision kept, while
    // %ls and %% keep their meaning.
    const struct {
        const char* what;
        std::function<void(CLog&)> write;
        // UTF-8 bytes. The surrogate pair D834 DD1E joins to 0x10000 + (0x34 << 10) + 0x11E =
        // 0x1D11E, the same four bytes as the character given directly; a lone surrogate becomes
        // U+FFFD, which is EF BF BD.
        std::string expected;
    } cases[] = {
        {"%s", [](CLog& log) { log.always(L"[%s]", L"wide"); }, "[wide]"},
        {"flags, width, precision", [](CLog& log) { log.always(L"%-8s|%6s|%.2s", L"ab", L"cd", L"efg"); },
         "ab      |    cd|ef"},
        {"explicit %ls", [](CLog& log) { log.always(L"%ls", L"as is"); }, "as is"},
        {"numbers", [](CLog& log) { log.always(L"%d %u %x %02x %5d", -42, 7u, 255u, 10u, 3); },
         "-42 7 ff 0a     3"},
        {"%%", [](CLog& log) { log.always(L"100%% %s%%", L"sure"); }, "100% sure%"},
        {"mixed order", [](CLog& log) { log.always(L"%s=%d, %s=%x", L"n", 5, L"m", 0xABu); }, "n=5, m=ab"},
        {"a format too long for the stack", [&](CLog& log) { log.always(longFormat.c_str(), L"end", 9); },
         std::string(400, '.') + "end|9"},
        {"non-ASCII", [](CLog& log) { log.always(L"%s", L"Gr\u00FC\u00DFe \u20AC"); },
         "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"},
        {"the edges of the two- and three-byte forms",
         [](CLog& log) { log.always(L"%s", L"\u0080\u07FF\u0800\uFFFD"); },
         "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBD"},
        {"beyond the BMP", [](CLog& log) { log.always(L"%s", L"\U0001D11E"); }, "\xF0\x9D\x84\x9E"},
        {"a UTF-16 surrogate pair", [](CLog& log) { log.always(L"%s", L"\xD834\xDD1E"); }, "\xF0\x9D\x84\x9E"},
        {"a lone surrogate", [](CLog& log) { log.always(L"%s", L"a\xD834z"); }, "a\xEF\xBF\xBDz"},
    };
    CLog log(PathOf("log.txt"));
    for (const auto& c : cases) c.write(log);
    const std::vector<Line> lines = Lines("log.txt");
    // Row i is matched with line i, so a row that wrote no line or two would shift all later ones.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].text, cases[i].expected) << cases[i].what;
}

TEST_F(Log, CutsAMessageTooLongForOneLine)
{
    CLog log(PathOf("log.txt"));
    log.always(L"%s", std::wstring(5000, L'x').c_str());
    log.always(L"after");
    const std::vector<Line> lines = Lines("log.txt");
    ASSERT_EQ(lines.size(), 2u);
    // Only a range is required, so the exact place of the cut may change without breaking the
    // test.
    EXPECT_GE(lines[0].text.size(), 1000u);
    EXPECT_LT(lines[0].text.size(), 5000u);
    EXPECT_EQ(lines[0].text.find_first_not_of('x'), std::string::npos);
    // The cut line must still end in its newline, or this message would run on from it.
    EXPECT_EQ(lines[1].text, "after");
}

TEST_F(Log, LinesOfConcurrentThreadsStayWhole)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 1000;
    const std::wstring padding(120, L'p');
    {
        CLog log(PathOf("log.txt"));
        std::vector<std::thread> threads;
        // The number t is captured by value, because the loop changes it while earlier threads are
        // already running.
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kLines; ++i) log.info(L"thread %d line %d %s", t, i, padding.c_str());
            });
        for (std::thread& thread : threads) thread.join();
    }
    const std::vector<Line> lines = Lines("log.txt");
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    const std::string tail = " " + std::string(120, 'p');
    std::map<int, std::set<int>> seen;
    std::map<int, long> kernelIds;
    for (const Line& line : lines) {
        int t = -1;
        int i = -1;
        ASSERT_EQ(std::sscanf(line.text.c_str(), "thread %d line %d", &t, &i), 2) << line.text;
        // sscanf is satisfied by the start of the line; comparing with the rebuilt text also
        // catches a tail that is cut or mixed with another line.
        ASSERT_EQ(line.text, "thread " + std::to_string(t) + " line " + std::to_string(i) + tail);
        EXPECT_TRUE(seen[t].insert(i).second) << "twice: " << line.text;
        // emplace keeps the id first seen for t and returns that entry, so every later line of the
        // thread is compared with it.
        EXPECT_EQ(kernelIds.emplace(t, line.thread).first->second, line.thread);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads));
    for (const auto& [t, numbers] : seen) EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kLines)) << t;
    std::set<long> distinct;
    for (const auto& [t, id] : kernelIds) distinct.insert(id);
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads));
}

TEST_F(Log, AFileThatCannotBeOpenedWritesNothingAndSaysSoOnce)
{
    const std::filesystem::path missing = dir / "missing" / "log.txt";
    // Two ways to fail: a parent directory that does not exist, and a path that is itself a
    // directory.
    for (const std::filesystem::path& path : {missing, dir}) {
        SCOPED_TRACE(path.string());
        // Has to start before the logger is constructed, as the message is expected from the
        // constructor.
        logtest::StderrCapture stderrCapture(dir / "stderr.txt");
        {
            CLog log(path.wstring());
            EXPECT_FALSE(log.IsWriting());
            // Lets all four levels through, so none of the calls below is silent merely because of
            // its priority.
            log.SetPriority(1);
            log.debug(L"%s", L"d");
            log.info(L"i");
            log.warn(L"w");
            log.always(L"a");
        }
        const std::vector<std::string> said = stderrCapture.Lines();
        ASSERT_EQ(said.size(), 1u) << "one line, at the start, not one for each line lost";
        EXPECT_TRUE(logtest::SaysNoLog(said[0], path.string())) << said[0];
    }
    // The logger must not create missing parent directories.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST_F(Log, PathsBeyondTheLocaleAreWrittenInUtf8)
{
    // A wide path that was never narrow goes to the file system in UTF-8, whatever the locale (the
    // test program's is "C").
    CLog log(PathOf("") + L"l\u00F6g.txt");
    ASSERT_TRUE(log.IsWriting());
    log.always(L"x");
    // The narrow name spells U+00F6 as the bytes C3 B6; under any other name the file would not be
    // found and the count would be 0.
    EXPECT_EQ(Lines("l\xC3\xB6g.txt").size(), 1u);
}

}  // namespace
