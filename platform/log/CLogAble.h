#pragma once
// Base of every class that logs: it holds the logger, which exists once CreateLogger has run.

#include <atomic>
#include <memory>
#include <string>

#include "CLog.h"
#include "os/CriticalSection.h"

class CLogAble {
public:
    CLogAble();
    virtual ~CLogAble();
    CLogAble(const CLogAble&) = delete;
    CLogAble& operator=(const CLogAble&) = delete;

    // Null until CreateLogger; then the logger, which lives as long as this object.
    CLog* GetLog() const;
    // Creates the logger writing to `path`; does nothing if one exists.
    void CreateLogger(const std::wstring& path);

private:
    os::CriticalSection createLock{0};
    std::unique_ptr<CLog> owned;
    std::atomic<CLog*> log{nullptr};  // published with release once `owned` is set
};
