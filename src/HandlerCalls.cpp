// What a handler's exception leaves behind: a count and, throttled, a line.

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
        const char* const text = e.what();  // a kit's override may return null
        what = AnsiToWide(text != nullptr ? text : "");
    } catch (...) {
    }
    exceptionLine([&] {
        if (CLog* log = owner.GetLog()) log->always(L"Packet handler's %s threw: %s", operation, what.c_str());
    });
}
