#pragma once
// A directory of its own for each log test, the lines of a log file taken apart, and what the
// logger says on standard error.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "os/ThreadPriority.h"
#include "support/TempDir.h"

namespace logtest {

struct Line {
    std::string stamp;  // YYYY-MM-DD HH:MM:SS.mmm
    std::string level;  // padded to 6
    long thread;
    std::string text;  // UTF-8
};

class LogDirFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fpdtest::FreshTempDir("fpd-log");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::wstring PathOf(const char* file) const { return (dir / file).wstring(); }

    std::string Contents(const char* file) const
    {
        std::ifstream in(dir / file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Every line of the file; a line not in the log's format fails the test.
    std::vector<Line> Lines(const char* file) const
    {
        static const std::regex format(
            R"((\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}) (DEBUG |INFO  |WARN  |ALWAYS) \[(\d+)\] ([^\n]*))");
        const std::string contents = Contents(file);
        EXPECT_TRUE(contents.empty() || contents.back() == '\n') << "the last line is complete";
        std::vector<Line> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = contents.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string text = contents.substr(start, end - start);
            std::smatch match;
            if (!std::regex_match(text, match, format)) {
                ADD_FAILURE() << "not a log line: " << text;
                continue;
            }
            lines.push_back({match[1], match[2], std::stol(match[3]), match[4]});
        }
        return lines;
    }

    std::filesystem::path dir;
};

// Standard error goes to `file` from construction until Lines() or the end of the scope.
class StderrCapture {
public:
    explicit StderrCapture(std::filesystem::path file) : file(std::move(file))
    {
        std::fflush(stderr);
        std::FILE* sink = std::fopen(this->file.string().c_str(), "wb");
        EXPECT_NE(sink, nullptr) << this->file;
        if (sink == nullptr) return;
        saved = dup(fileno(stderr));
        dup2(fileno(sink), fileno(stderr));
        std::fclose(sink);
    }
    ~StderrCapture() { Restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Ends the capture; every line written meanwhile.
    std::vector<std::string> Lines()
    {
        Restore();
        std::vector<std::string> lines;
        std::ifstream in(file, std::ios::binary);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    void Restore()
    {
        if (saved < 0) return;
        std::fflush(stderr);
        dup2(saved, fileno(stderr));
        close(saved);
        saved = -1;
    }

    const std::filesystem::path file;
    int saved = -1;
};

// The texts after "] " of every line of the file; a line without one fails the test. Quicker than
// LogDirFixture::Lines for files of megabytes.
inline std::vector<std::string> Texts(const std::filesystem::path& file)
{
    std::vector<std::string> texts;
    std::ifstream in(file, std::ios::binary);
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
inline std::uint64_t LineBytes(const std::wstring& text)
{
    const std::string frame = "2026-01-02 03:04:05.678 ALWAYS [] \n";
    return frame.size() + std::to_string(os::CurrentThreadId()).size() + text.size();
}

// Whether `line` is the logger's one line about a log it cannot write at `path`.
inline bool SaysNoLog(const std::string& line, const std::string& path)
{
    return line.find("\"" + path + "\"") != std::string::npos &&
           line.find("running without a log") != std::string::npos;
}

}  // namespace logtest
