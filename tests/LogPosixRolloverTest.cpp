// The log on POSIX among processes and across a directory that comes and goes: processes that
// share one log roll it over one at a time, and a log whose directory was removed comes back with
// it.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "LogTestSupport.h"
#include "log/CLog.h"
#include "support/ConnectionFixture.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "ConnUSBfifo.log";
constexpr const char* kRolled = "ConnUSBfifo.log.1";

using LogPosixRollover = logtest::LogDirFixture;

// The directory goes while the module runs, so the rollover cannot open the fresh file; once the
// directory is back, a line reopens it (within a second of the last try).
TEST_F(LogPosixRollover, ALogWhoseDirectoryWasRemovedComesBackWithIt)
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
    const std::vector<std::string> texts = logtest::Texts(logs / kName);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("back ", 0), 0u) << texts[0];
    EXPECT_EQ(stderrCapture.Lines().size(), 1u) << "said when it was lost, not at every try";
}

// Every writer finds the file full at about the same moment; only one may move it aside, or the
// full generation is replaced by the fresh one another has just begun.
TEST_F(LogPosixRollover, ProcessesRollingItOverAtOnceLoseNoGeneration)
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
            const std::wstring padding(kLineBytes - logtest::LineBytes(probe), L'x');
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
    const std::vector<std::string> rolled = logtest::Texts(dir / kRolled);
    const std::vector<std::string> current = logtest::Texts(dir / kName);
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
