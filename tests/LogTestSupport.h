#pragma once
// A directory of its own for each log test, and the lines of a log file taken apart.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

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

}  // namespace logtest
