#pragma once
// The kit's logger: one line per call, with a timestamp, the level and the thread, appended to a
// UTF-8 file. Thread-safe. Formats are wide printf formats in which %s takes a wide string on every
// platform.
//
// Priority: a line is written when its level is at most the priority, with debug = 1, info = 0,
// warn = -1; always-lines are always written. So 0 (the default) writes info, warn and always,
// 1 and above add debug, -1 keeps warn and always, -2 and below keep always only.
//
// The file stays bounded for a module that runs for days: a line that would take it past
// kMaxFileBytes first moves it to "<path>.1" (replacing the one before) and starts it afresh. A file
// that cannot be opened, at first or after a rollover, is tried again by a line at most every
// kReopenMs, and its lines are lost meanwhile.

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "os/CriticalSection.h"

class CLog {
public:
    enum class Level { Debug, Info, Warn, Always };

    static constexpr std::uint64_t kMaxFileBytes = 16u << 20;
    static constexpr std::uint32_t kReopenMs = 1000;

    // A file that cannot be opened leaves a logger that writes nothing until it can.
    explicit CLog(const std::wstring& path);
    ~CLog();
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    void SetPriority(int priority);
    int GetPriority() const;
    bool IsEnabled(Level level) const;
    bool IsWriting() const;  // false while the file could not be opened

    void debug(const wchar_t* format, ...);
    void info(const wchar_t* format, ...);
    void warn(const wchar_t* format, ...);
    void always(const wchar_t* format, ...);

private:
    // Whether a line may be written: the file is open, or it is time to try it again.
    bool MayWrite() const;
    void Write(Level level, const wchar_t* format, va_list args);

    const std::wstring path;
    std::atomic<int> priority{0};
    // A write goes to the file under it: held for a line at a time, no spin.
    os::CriticalSection fileLock{0};
    std::FILE* file;  // guarded by fileLock; replaced when the file rolls over
    // Whether `file` is open, for the checks that skip formatting; relaxed, as Write looks again.
    std::atomic<bool> writing;
    // os::TickCount() when the file was last opened or tried; written under fileLock, read without
    // it (relaxed) by MayWrite.
    std::atomic<std::uint32_t> lastOpenTick;
};
