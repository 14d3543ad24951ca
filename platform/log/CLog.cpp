#include "log/CLog.h"

#include <cwchar>
#include <mutex>

#include "log/AppendFile.h"
#include "log/LocalTime.h"
#include "log/Utf8.h"
#include "log/WideFormat.h"
#include "os/Clock.h"
#include "os/ThreadPriority.h"

namespace {

// The room vswprintf gets; a longer message is cut to one character less.
constexpr std::size_t kMessageChars = 1024;
// Timestamp, level and thread id; generous for any int the formats below can produce.
constexpr std::size_t kPrefixBytes = 160;

// In the order of CLog::Level.
constexpr const char* kLevelNames[] = {"DEBUG", "INFO", "WARN", "ALWAYS"};

}  // namespace

CLog::CLog(const std::wstring& path)
    : path(path), file(logging::OpenForAppend(path, true)), writing(file != nullptr), lastOpenTick(os::TickCount())
{
}

CLog::~CLog()
{
    if (file != nullptr) std::fclose(file);
}

void CLog::SetPriority(int value)
{
    priority.store(value, std::memory_order_relaxed);
}

int CLog::GetPriority() const
{
    return priority.load(std::memory_order_relaxed);
}

bool CLog::IsEnabled(Level level) const
{
    const int current = GetPriority();
    switch (level) {
    case Level::Debug: return current >= 1;
    case Level::Info: return current >= 0;
    case Level::Warn: return current >= -1;
    case Level::Always: break;
    }
    return true;
}

bool CLog::IsWriting() const
{
    return writing.load(std::memory_order_relaxed);
}

bool CLog::MayWrite() const
{
    return IsWriting() || os::TickCount() - lastOpenTick.load(std::memory_order_relaxed) >= kReopenMs;
}

void CLog::debug(const wchar_t* format, ...)
{
    if (!MayWrite() || !IsEnabled(Level::Debug)) return;
    va_list args;
    va_start(args, format);
    Write(Level::Debug, format, args);
    va_end(args);
}

void CLog::info(const wchar_t* format, ...)
{
    if (!MayWrite() || !IsEnabled(Level::Info)) return;
    va_list args;
    va_start(args, format);
    Write(Level::Info, format, args);
    va_end(args);
}

void CLog::warn(const wchar_t* format, ...)
{
    if (!MayWrite() || !IsEnabled(Level::Warn)) return;
    va_list args;
    va_start(args, format);
    Write(Level::Warn, format, args);
    va_end(args);
}

void CLog::always(const wchar_t* format, ...)
{
    if (!MayWrite()) return;
    va_list args;
    va_start(args, format);
    Write(Level::Always, format, args);
    va_end(args);
}

void CLog::Write(Level level, const wchar_t* format, va_list args)
{
    logging::FormatBuffer formatBuffer;
    // Zeroed and one longer than vswprintf is told: when the message does not fit, vswprintf fails
    // and (glibc, Microsoft) leaves the buffer filled but unterminated, which then reads as the cut
    // message.
    wchar_t message[kMessageChars + 1] = {};
#if defined(_WIN32)
    // The Microsoft runtime's formatter, which the formats are written for. MinGW's std::vswprintf
    // is its own C99 one instead: it reads %s as narrow and returns the uncut length of a cut message.
    const int written = _vsnwprintf(message, kMessageChars, logging::PortableFormat(format, formatBuffer), args);
#else
    const int written = std::vswprintf(message, kMessageChars, logging::PortableFormat(format, formatBuffer), args);
#endif
    const std::size_t length = written >= 0 ? static_cast<std::size_t>(written) : std::wcslen(message);

    char line[kPrefixBytes + kMessageChars * logging::kUtf8BytesPerWchar + 1];
    const unsigned long long thread = static_cast<unsigned long long>(os::CurrentThreadId());
    // Stamped under the lock, so that the lines of the file are in time order.
    const std::lock_guard<os::CriticalSection> guard(fileLock);
    const logging::LocalTime now = logging::NowLocal();
    const int prefix = std::snprintf(line, kPrefixBytes, "%04d-%02d-%02d %02d:%02d:%02d.%03d %-6s [%llu] ", now.year,
                                     now.month, now.day, now.hour, now.minute, now.second, now.millisecond,
                                     kLevelNames[static_cast<int>(level)], thread);
    std::size_t used = prefix > 0 ? static_cast<std::size_t>(prefix) : 0;
    used += logging::EncodeUtf8(message, length, line + used);
    line[used++] = '\n';
    if (file == nullptr) {
        // Its directory may be back: removed and restored while the module runs, say. The reason
        // it was not was said when it was first lost.
        if (os::TickCount() - lastOpenTick.load(std::memory_order_relaxed) < kReopenMs) return;
        lastOpenTick.store(os::TickCount(), std::memory_order_relaxed);
        file = logging::OpenForAppend(path, false);
        writing.store(file != nullptr, std::memory_order_relaxed);
        if (file == nullptr) return;
    }
    // Every line is flushed, so the file's size is what was written.
    if (logging::FileSize(file) + used > kMaxFileBytes) {
        lastOpenTick.store(os::TickCount(), std::memory_order_relaxed);
        file = logging::RollOver(file, path);
        writing.store(file != nullptr, std::memory_order_relaxed);
        if (file == nullptr) return;
    }
    std::fwrite(line, 1, used, file);
    std::fflush(file);
}
