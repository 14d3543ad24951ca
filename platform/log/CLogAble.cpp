#include "log/CLogAble.h"

#include <mutex>

CLogAble::CLogAble() = default;

CLogAble::~CLogAble() = default;

CLog* CLogAble::GetLog() const
{
    // Pairs with the release in CreateLogger: a logger seen here is completely constructed.
    return log.load(std::memory_order_acquire);
}

void CLogAble::CreateLogger(const std::wstring& path)
{
    const std::lock_guard<os::CriticalSection> guard(createLock);
    if (owned) return;
    owned = std::make_unique<CLog>(path);
    log.store(owned.get(), std::memory_order_release);
}
