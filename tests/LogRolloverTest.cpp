// The log's size cap: a full file moves to "<name>.1" and a fresh one starts, without losing or
// splitting a line, also when two loggers write the same file and when processes roll it over at
// once; a log whose directory went away comes back with it.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LogTestSupport.h"
#include "log/CLog.h"
#include "os/ThreadPriority.h"
#include "support/ConnectionFixture.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "ConnUSBfifo.log";
constexpr const char* kRolled = "ConnUSBfifo.log.1";

class LogRollover : public logtest::LogDirFixture {
protected:
    fs::path File(const char* name) const { return dir / name; }
    std::uint64_t SizeOf(const char* name) const { return fs::file_size(File(name)); }

    // The texts after "] " of every line of the file; a line without one fails the test.
    std::vector<std::string> Texts(const char* name) const
    {
        std::vector<std::string> texts;
        std::ifstream in(File(name), std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            const std::size_t at = line.find("] ");
            if (at == std::string::npos) {
                ADD_FAILURE() << "not a log line: " << line.substr(0, 80);
                continue;
            }
            texts.push_back(line.substr(at + 2));
        }
        return texts;
    }

    // The bytes one line of `text` (ASCII) takes when this thread writes it: a time stamp, the level
    // in six columns, the thread id in brackets, the text and the newline.
    static std::uint64_t LineBytes(const std::wstring& text)
    {
        const std::string frame = "2026-01-02 03:04:05.678 ALWAYS [] \n";
        return frame.size() + std::to_string(os::CurrentThreadId()).size() + text.size();
    }

    // A file of `bytes` that is no log of ours.
    void Prefill(const char* name, std::uint64_t bytes) const
    {
        std::ofstream(File(name), std::ios::binary).put('#');
        fs::resize_file(File(name), bytes);
    }
};

TEST_F(LogRollover, AFullFileMovesAsideAndEveryLineIsKeptWhole)
{
    const std::wstring padding(1000, L'p');
    const std::uint64_t lineBytes = LineBytes(L"n=00000 " + padding);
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
    const auto lineBytes = static_cast<std::int64_t>(LineBytes(L"next"));
    const struct {
        const char* what;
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
    const std::uint64_t lineBytes = LineBytes(L"a=00000 " + padding);
    const int beforeRoll = static_cast<int>(CLog::kMaxFileBytes / lineBytes);
    CLog busy(PathOf(kName));
    CLog rare(PathOf(kName));
    rare.info(L"b=00000 %s", padding.c_str());
    for (int i = 1; i < beforeRoll + 10; ++i) busy.info(L"a=%05d %s", i, padding.c_str());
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
    ASSERT_EQ(current.size(), 12u);
    EXPECT_EQ(current[0], tag('a', beforeRoll));
    EXPECT_EQ(current[10], tag('b', 1));
    EXPECT_EQ(current[11], tag('a', 99999));
}

// The directory goes while the module runs, so the rollover cannot open the fresh file; once the
// directory is back, a line reopens it (within a second of the last try).
TEST_F(LogRollover, ALogWhoseDirectoryWasRemovedComesBackWithIt)
{
    const fs::path logs = dir / "logs";
    fs::create_directory(logs);
    logtest::StderrCapture stderrCapture(dir / "stderr.txt");
    CLog log((logs / kName).wstring());
    log.always(L"before");
    fs::resize_file(logs / kName, CLog::kMaxFileBytes);  // the next line rolls it over
    fs::remove_all(logs);
    log.always(L"lost");
    EXPECT_FALSE(log.IsWriting());

    fs::create_directory(logs);
    int tries = 0;
    EXPECT_TRUE(fpdtest::WaitFor([&] {
        log.always(L"back %d", tries++);
        return fs::exists(logs / kName) && fs::file_size(logs / kName) > 0;
    })) << "the log stays off";
    EXPECT_TRUE(log.IsWriting());
    const std::vector<std::string> texts = Texts((fs::path("logs") / kName).string().c_str());
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("back ", 0), 0u) << texts[0];
    EXPECT_EQ(stderrCapture.Lines().size(), 1u) << "said when it was lost, not at every try";
}

// Every writer finds the file full at about the same moment; only one may move it aside, or the
// full generation is replaced by the fresh one another has just begun.
TEST_F(LogRollover, ProcessesRollingItOverAtOnceLoseNoGeneration)
{
    constexpr int kWriters = 4;
    constexpr std::uint64_t kLineBytes = 1000;  // every writer's, whatever its thread id
    const std::uint64_t perFile = CLog::kMaxFileBytes / kLineBytes;
    const int linesEach = static_cast<int>(perFile);
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = fork();
        if (pid == 0) {
            const std::wstring probe = L"0=00000 ";
            const std::wstring padding(kLineBytes - LineBytes(probe), L'x');
            CLog log(PathOf(kName));
            for (int i = 0; i < linesEach; ++i) log.always(L"%d=%05d %s", w, i, padding.c_str());
            _exit(0);
        }
        ASSERT_GT(pid, 0);
        writers.push_back(pid);
    }
    for (const pid_t pid : writers) {
        int status = -1;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // A file is rolled when the next line does not fit; writers that checked its size at the same
    // moment may each add one line more. A generation replaced by the fresh one would be far short.
    const std::vector<std::string> rolled = Texts(kRolled);
    const std::vector<std::string> current = Texts(kName);
    EXPECT_GE(rolled.size(), perFile - kWriters) << "a generation replaced by a fresh one";
    EXPECT_LE(rolled.size(), perFile + kWriters);
    // Each writer's lines are in its order, none twice.
    int last[kWriters];
    std::fill(std::begin(last), std::end(last), -1);
    for (const std::vector<std::string>* file : {&rolled, &current})
        for (const std::string& text : *file) {
            const int w = text[0] - '0';
            const int i = std::stoi(text.substr(2, 5));
            ASSERT_TRUE(w >= 0 && w < kWriters) << text.substr(0, 20);
            EXPECT_GT(i, last[w]) << text.substr(0, 20);
            last[w] = i;
        }
}

}  // namespace
