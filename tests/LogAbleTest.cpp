// The holder of a class's logger: created once, and safe to read from other threads meanwhile.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "LogTestSupport.h"
#include "log/CLogAble.h"

namespace {

// Each test takes a fresh CLogAble from a null GetLog through CreateLogger, then reads the log
// file back to check which lines arrived.
class LogAble : public logtest::LogDirFixture {};

TEST_F(LogAble, CreatesTheLoggerOnce)
{
    CLogAble owner;
    EXPECT_EQ(owner.GetLog(), nullptr);
    owner.CreateLogger(PathOf("first.txt"));
    CLog* const log = owner.GetLog();
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->IsWriting());
    // A different path makes a replaced logger show twice: as a changed pointer and as a
    // second.txt on disk.
    owner.CreateLogger(PathOf("second.txt"));
    EXPECT_EQ(owner.GetLog(), log);
    log->always(L"kept");
    EXPECT_EQ(Lines("first.txt").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir / "second.txt"));
}

TEST_F(LogAble, AnotherThreadCanUseTheLoggerOnceItAppears)
{
    CLogAble owner;
    std::thread reader([&] {
        CLog* log = nullptr;
        while ((log = owner.GetLog()) == nullptr) std::this_thread::yield();
        log->always(L"seen");
    });
    owner.CreateLogger(PathOf("log.txt"));
    // Joined before the file is read, so the reader's line is already written.
    reader.join();
    const std::vector<logtest::Line> lines = Lines("log.txt");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "seen");
}

}  // namespace
