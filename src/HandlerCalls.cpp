#include "HandlerCalls.h"

#include <exception>
#include <string>

#include "LogThrottle.h"
#include "TextHelpers.h"
#include "log/CLogAble.h"

namespace {
CLogThrottle exceptionLine{20};
}  // namespace

void CHandlerCalls::Report(const wchar_t* operation)
{
    exceptions.fetch_add(1, std::memory_order_relaxed);
    std::wstring what = L"not a std::exception";
    try {
        throw;
    } catch (const std::exception& e) {
        what = AnsiToWide(e.what());
    } catch (...) {
    }
    exceptionLine([&] {
        if (CLog* log = owner.GetLog()) log->always(L"Packet handler's %s threw: %s", operation, what.c_str());
    });
}
