// The log file on POSIX, where anyone who may write to the log directory may plant a name there: a
// FIFO or a link under the file's name is refused, without waiting on the FIFO, and the module runs
// on without a log; and the bytes of a log directory reach the file system as the caller gave them.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LogTestSupport.h"
#include "log/CLog.h"
#include "os/Text.h"
#include "os/posix/UniqueFd.h"
#include "support/ConnectionFixture.h"

namespace {

namespace fs = std::filesystem;
using os::posix::UniqueFd;

constexpr const char* kLogName = "ConnUSBfifo.log";

// Runs `open` on a thread of its own. If it is still blocked after 10 s, it waits on the FIFO
// `fifo`: that fails the test, and a reader opened on the FIFO lets it go. The reader is kept in
// `reader`, so that lines written into the FIFO afterwards meet no broken pipe.
template <typename Result>
Result WithFifoWatchdog(const fs::path& fifo, std::optional<UniqueFd>& reader, const std::function<Result()>& open)
{
    std::future<Result> result = std::async(std::launch::async, open);
    if (result.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        ADD_FAILURE() << "blocked opening the FIFO " << fifo;
        reader.emplace(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    }
    return result.get();
}

// A narrow path as the module gets it, widened as the module widens it.
std::wstring Widened(const std::string& narrow)
{
    const std::size_t needed = os::AnsiToWideChars(narrow.c_str(), nullptr, 0);
    EXPECT_NE(needed, 0u) << "cannot be widened: " << narrow;
    std::vector<wchar_t> wide(needed + 1, L'\0');
    EXPECT_EQ(os::AnsiToWideChars(narrow.c_str(), wide.data(), needed), needed) << narrow;
    return wide.data();
}

// Directory names the locale cannot read, each as bytes.
const std::vector<std::pair<const char*, std::string>>& NonAsciiNames()
{
    static const std::vector<std::pair<const char*, std::string>> names = [] {
        std::string everyHighByte;
        for (int byte = 0x80; byte <= 0xFF; ++byte) everyHighByte += static_cast<char>(byte);
        return std::vector<std::pair<const char*, std::string>>{
            {"UTF-8", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"},
            {"Latin-1", "caf\xE9 \xC4\xD6\xDC"},
            {"the same letter in UTF-8 and Latin-1", "\xC3\xA9\xE9"},
            {"every byte beyond ASCII", everyHighByte},
        };
    }();
    return names;
}

class LogPosixFile : public logtest::LogDirFixture {};

TEST_F(LogPosixFile, RefusesWhatIsNoRegularFileWithoutWaitingOnIt)
{
    const fs::path path = dir / kLogName;
    const fs::path target = dir / "target";
    std::optional<UniqueFd> reader;
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a FIFO no one reads", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"a FIFO with a reader",
         [&] {
             ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
             reader.emplace(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
             ASSERT_TRUE(*reader);
         }},
        {"a link to a file",
         [&] {
             std::ofstream(target).put('x');
             fs::create_symlink(target, path);
         }},
        {"a link to nowhere", [&] { fs::create_symlink(target, path); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reader.reset();
        fs::remove(path);
        fs::remove(target);
        c.plant();
        const bool hadTarget = fs::exists(target);
        {
            logtest::StderrCapture stderrCapture(dir / "stderr.txt");
            const std::unique_ptr<CLog> log = WithFifoWatchdog<std::unique_ptr<CLog>>(
                path, reader, [&] { return std::make_unique<CLog>(path.wstring()); });
            EXPECT_FALSE(log->IsWriting());
            log->always(L"lost");
            const std::vector<std::string> said = stderrCapture.Lines();
            ASSERT_EQ(said.size(), 1u);
            EXPECT_TRUE(logtest::SaysNoLog(said[0], path.string())) << said[0];
            EXPECT_NE(said[0].find("not a regular file"), std::string::npos) << said[0];
        }
        EXPECT_EQ(fs::exists(target), hadTarget) << "made through the link";
        if (hadTarget) {
            EXPECT_EQ(fs::file_size(target), 1u) << "written through the link";
        }
        char byte;
        if (reader) {
            EXPECT_EQ(read(reader->Get(), &byte, 1), 0) << "written into the FIFO";
        }
    }
}

TEST_F(LogPosixFile, ThePathsBytesStayAsTheCallerGaveThemAlsoThroughARollover)
{
    for (const auto& [what, name] : NonAsciiNames()) {
        SCOPED_TRACE(what);
        const fs::path folder = dir / name;
        fs::create_directory(folder);
        const std::string file = (folder / kLogName).string();
        std::ofstream(file, std::ios::binary).put('#');
        fs::resize_file(file, CLog::kMaxFileBytes);

        CLog log(Widened(file));
        ASSERT_TRUE(log.IsWriting());
        log.always(L"next");
        // Had the bytes changed on the way, the logger would have written elsewhere, or nowhere.
        ASSERT_TRUE(fs::exists(file + ".1")) << "rolled over beside it";
        EXPECT_EQ(fs::file_size(file + ".1"), CLog::kMaxFileBytes);
        EXPECT_GT(fs::file_size(file), 0u);
        fs::remove_all(folder);
    }
}

class LogPosixDirectory : public fpdtest::ConnectionFixture {
protected:
    // Opens a connection of its own with `params` and closes it again; Open's status.
    int OpenAndDestroy(const fpdtest::Params& params) const
    {
        IFpdConnection* other = CreateFpdConnectionObj();
        const int status = other->Open(params.Count(), params.Data(), nullptr);
        DestroyFpdConnectionObj(other);
        return status;
    }
};

TEST_F(LogPosixDirectory, NonAsciiBytesLeadIntoThatVeryDirectory)
{
    AttachDetector();
    for (const auto& [what, name] : NonAsciiNames()) {
        SCOPED_TRACE(what);
        const fs::path folder = logDir / name;
        fs::create_directory(folder);
        fpdtest::Params params;
        params.Serial(kSerial).LogDir(folder.string());
        EXPECT_EQ(OpenAndDestroy(params), CONN_OK);
        const std::vector<fpdtest::LogLine> lines = ReadLog(folder / kLogName);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().text, "Close()");
    }
    EXPECT_FALSE(fs::exists(LogFile())) << "the working directory is the test's log directory";
}

TEST_F(LogPosixDirectory, APlantedFifoOrLinkNeitherStopsOpenNorTakesTheLog)
{
    AttachDetector();
    const fs::path target = logDir / "target";
    const struct {
        const char* what;
        bool withLogDir;  // else the log goes to the working directory
        bool fifo;        // else a link to `target`
    } cases[] = {
        {"a FIFO in the log directory", true, true},
        {"a FIFO in the working directory", false, true},
        {"a link in the log directory", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(LogFile());
        fs::remove(target);
        if (c.fifo) {
            ASSERT_EQ(mkfifo(LogFile().c_str(), 0600), 0);
        } else {
            std::ofstream(target).put('x');
            fs::create_symlink(target, LogFile());
        }
        fpdtest::Params params;
        params.Serial(kSerial);
        if (c.withLogDir) params.LogDir(logDir.string());
        std::optional<UniqueFd> reader;
        logtest::StderrCapture stderrCapture(logDir / "stderr.txt");
        EXPECT_EQ(WithFifoWatchdog<int>(LogFile(), reader, [&] { return OpenAndDestroy(params); }), CONN_OK);
        const std::vector<std::string> said = stderrCapture.Lines();
        ASSERT_EQ(said.size(), 1u);
        EXPECT_TRUE(logtest::SaysNoLog(said[0], c.withLogDir ? LogFile().string() : kLogName)) << said[0];
        if (!c.fifo) {
            EXPECT_EQ(fs::file_size(target), 1u) << "written through the link";
        }
    }
}

TEST_F(LogPosixDirectory, ADirectoryThatCannotBeOpenedIsSaidOnce)
{
    AttachDetector();
    const fs::path missing = logDir / "missing" / "deeper";
    fpdtest::Params params;
    params.Serial(kSerial).LogDir(missing.string());
    logtest::StderrCapture stderrCapture(logDir / "stderr.txt");
    EXPECT_EQ(Open(params), CONN_OK);
    connection->Close();
    EXPECT_EQ(Open(params), CONN_OK) << "the same logger: nothing more to say";
    connection->Close();
    const std::vector<std::string> said = stderrCapture.Lines();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_TRUE(logtest::SaysNoLog(said[0], (missing / kLogName).string())) << said[0];
    EXPECT_NE(said[0].find(std::strerror(ENOENT)), std::string::npos) << said[0];
}

}  // namespace
