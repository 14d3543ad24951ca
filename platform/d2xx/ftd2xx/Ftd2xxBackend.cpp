// The vendor's driver library is reached only through function pointers of our own D2XX
// declarations (standard-call on 32-bit Windows), resolved by the plain names it exports.

#include "Ftd2xxBackend.h"

#include <memory>
#include <string>
#include <type_traits>

#include "DebugLine.h"
#include "os/DynamicLibrary.h"

namespace d2xx {

// The vendor's record layout, which the library fills.
static_assert(sizeof(FT_DEVICE_LIST_INFO_NODE) == (sizeof(void*) == 4 ? 100 : 104));

// Ties the loaded library to the table of functions resolved from it, so both live and die
// together. Load hands it out as const: once built, the table does not change, and calls from
// several threads can read it without a lock.
struct Ftd2xxBackend::Library {
    explicit Library(const char* name) : library(name) {}

    // Null, and `problem` says why, when the library or one of its functions is missing.
    static std::unique_ptr<const Library> Load(const char* name, std::string& problem)
    {
        // Built complete or not at all: either early return below destroys this object, and a
        // partly filled table never reaches the backend.
        auto loaded = std::make_unique<Library>(name);
        if (!loaded->library.IsLoaded()) {
            problem = std::string(name) + " could not be loaded (" + loaded->library.Error() + ")";
            return nullptr;
        }
        if (const char* missing = loaded->ResolveAll()) {
            problem = std::string(name) + " has no " + missing;
            return nullptr;
        }
        return loaded;
    }

    // The name of the first function the library lacks, or null when it has every one.
    const char* ResolveAll()
    {
        // Resolving goes on after a failure, but the first missing name is kept: a library lacking
        // both FT_Close and FT_Read is reported as having no FT_Close.
        const char* missing = nullptr;
        const auto resolve = [&](const char* name, auto& fn) {
            // The target type is deduced from the field passed in, so each pointer gets the
            // signature of its own declaration. The name string is not checked against the field;
            // a mismatched pair would compile and call the wrong function.
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(library.Function(name));
            if (fn == nullptr && missing == nullptr) missing = name;
        };
        resolve("FT_CreateDeviceInfoList", createDeviceInfoList);
        resolve("FT_GetDeviceInfoList", getDeviceInfoList);
        resolve("FT_OpenEx", openEx);
        resolve("FT_Close", close);
        resolve("FT_GetLibraryVersion", getLibraryVersion);
        resolve("FT_GetDriverVersion", getDriverVersion);
        resolve("FT_ResetDevice", resetDevice);
        resolve("FT_SetBitMode", setBitMode);
        resolve("FT_SetLatencyTimer", setLatencyTimer);
        resolve("FT_SetUSBParameters", setUSBParameters);
        resolve("FT_SetFlowControl", setFlowControl);
        resolve("FT_SetEventNotification", setEventNotification);
        resolve("FT_SetTimeouts", setTimeouts);
        resolve("FT_GetQueueStatus", getQueueStatus);
        resolve("FT_Read", read);
        resolve("FT_Write", write);
        resolve("FT_GetDeviceInfo", getDeviceInfo);
        return missing;
    }

    // The pointers below lead into this library's code and may be called only while it is alive.
    const os::DynamicLibrary library;
    // decltype takes the type, calling convention included, without evaluating the address, so
    // these fields need no link to the functions themselves. A new function needs a field here and
    // a line in ResolveAll.
    decltype(&FT_CreateDeviceInfoList) createDeviceInfoList = nullptr;
    decltype(&FT_GetDeviceInfoList) getDeviceInfoList = nullptr;
    decltype(&FT_OpenEx) openEx = nullptr;
    decltype(&FT_Close) close = nullptr;
    decltype(&FT_GetLibraryVersion) getLibraryVersion = nullptr;
    decltype(&FT_GetDriverVersion) getDriverVersion = nullptr;
    decltype(&FT_ResetDevice) resetDevice = nullptr;
    decltype(&FT_SetBitMode) setBitMode = nullptr;
    decltype(&FT_SetLatencyTimer) setLatencyTimer = nullptr;
    decltype(&FT_SetUSBParameters) setUSBParameters = nullptr;
    decltype(&FT_SetFlowControl) setFlowControl = nullptr;
    decltype(&FT_SetEventNotification) setEventNotification = nullptr;
    decltype(&FT_SetTimeouts) setTimeouts = nullptr;
    decltype(&FT_GetQueueStatus) getQueueStatus = nullptr;
    decltype(&FT_Read) read = nullptr;
    decltype(&FT_Write) write = nullptr;
    decltype(&FT_GetDeviceInfo) getDeviceInfo = nullptr;
};

// Load writes to problem while library is being initialised, so problem must already be
// constructed; members are initialised in order of declaration, not in the order written here.
Ftd2xxBackend::Ftd2xxBackend(const char* name) : library(Library::Load(name, problem)) {}

// Defaulted here rather than in the header because unique_ptr needs the complete Library type to
// delete it.
Ftd2xxBackend::~Ftd2xxBackend() = default;

bool Ftd2xxBackend::IsLoaded() const
{
    // The pointer is const and set in the constructor, so the answer stays the same for the life
    // of the backend.
    return library != nullptr;
}

const std::string& Ftd2xxBackend::Problem() const
{
    return problem;
}

FT_STATUS Ftd2xxBackend::CreateDeviceInfoList(DWORD* numDevs)
{
    if (library) return library->createDeviceInfoList(numDevs);
    // exchange returns false to one caller only, so the line is written once per backend even if
    // threads list devices at the same time. Relaxed order is enough: the flag publishes no data,
    // as problem was filled during construction.
    if (!told.exchange(true, std::memory_order_relaxed))
        WriteDebugLine("ConnUSBfifo: " + problem + "; no D2XX device can be listed");
    // A caller that looks at the count alone still sees no devices, while the error status tells a
    // missing library from an empty bus.
    if (numDevs) *numDevs = 0;
    return FT_OTHER_ERROR;
}

FT_STATUS Ftd2xxBackend::GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* dest, DWORD* numDevs)
{
    if (library) return library->getDeviceInfoList(dest, numDevs);
    if (numDevs) *numDevs = 0;
    return FT_DEVICE_NOT_FOUND;
}

// Without the library *handle is left as it was, so callers must go by the status and not by the
// handle's value.
FT_STATUS Ftd2xxBackend::OpenEx(void* arg, DWORD flags, FT_HANDLE* handle)
{
    return library ? library->openEx(arg, flags, handle) : FT_DEVICE_NOT_FOUND;
}

// No handle is involved here, so the fallback is the same status as for OpenEx, and *version is
// not written.
FT_STATUS Ftd2xxBackend::GetLibraryVersion(DWORD* version)
{
    return library ? library->getLibraryVersion(version) : FT_DEVICE_NOT_FOUND;
}

// Without the library no handle was ever issued, so every handle is invalid.

FT_STATUS Ftd2xxBackend::Close(FT_HANDLE handle)
{
    return library ? library->close(handle) : FT_INVALID_HANDLE;
}

FT_STATUS Ftd2xxBackend::GetDriverVersion(FT_HANDLE handle, DWORD* version)
{
    return library ? library->getDriverVersion(handle, version) : FT_INVALID_HANDLE;
}

FT_STATUS Ftd2xxBackend::ResetDevice(FT_HANDLE handle)
{
    return library ? library->resetDevice(handle) : FT_INVALID_HANDLE;
}

FT_STATUS Ftd2xxBackend::SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR mode)
{
    return library ? library->setBitMode(handle, mask, mode) : FT_INVALID_HANDLE;
}

FT_STATUS Ftd2xxBackend::SetLatencyTimer(FT_HANDLE handle, UCHAR ms)
{
    return library ? library->setLatencyTimer(handle, ms) : FT_INVALID_HANDLE;
}

FT_STATUS Ftd2xxBackend::SetUSBParameters(FT_HANDLE handle, ULONG inSize, ULONG outSize)
{
    return library ? library->setUSBParameters(handle, inSize, outSize) : FT_INVALID_HANDLE;
}

FT_STATUS Ftd2xxBackend::SetFlowControl(FT_HANDLE handle, USHORT mode, UCHAR xon, UCHAR xoff)
{
    return library ? library->setFlowControl(handle, mode, xon, xoff) : FT_INVALID_HANDLE;
}

FT_STATUS Ftd2xxBackend::SetEventNotification(FT_HANDLE handle, DWORD mask, void* event)
{
    return library ? library->setEventNotification(handle, mask, event) : FT_INVALID_HANDLE;
}

FT_STATUS Ftd2xxBackend::SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs)
{
    return library ? library->setTimeouts(handle, readMs, writeMs) : FT_INVALID_HANDLE;
}

// The fallback does not write *rxBytes; a caller that skips the status would read its own old
// value.
FT_STATUS Ftd2xxBackend::GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes)
{
    return library ? library->getQueueStatus(handle, rxBytes) : FT_INVALID_HANDLE;
}

// As with the queue count, *got is set by the library alone and keeps its value when there is
// none.
FT_STATUS Ftd2xxBackend::Read(FT_HANDLE handle, void* buffer, DWORD toRead, DWORD* got)
{
    return library ? library->read(handle, buffer, toRead, got) : FT_INVALID_HANDLE;
}

FT_STATUS Ftd2xxBackend::Write(FT_HANDLE handle, const void* buffer, DWORD toWrite, DWORD* put)
{
    // The vendor's FT_Write takes the buffer as non-const, and only reads it.
    return library ? library->write(handle, const_cast<void*>(buffer), toWrite, put) : FT_INVALID_HANDLE;
}

// None of the output parameters is touched without the library, so the text buffers are not even
// terminated then.
FT_STATUS Ftd2xxBackend::GetDeviceInfo(FT_HANDLE handle, FT_DEVICE* type, DWORD* id, char* serial,
                                       char* description, void* reserved)
{
    return library ? library->getDeviceInfo(handle, type, id, serial, description, reserved) : FT_INVALID_HANDLE;
}

// The library is loaded on the first call, not at program start, and initialisation of a local
// static is thread-safe. A failed load is kept as well: the same backend is returned from then on,
// and loading is not tried again until the process restarts.
Backend& HardwareBackend()
{
    // Never destroyed, like any backend: calls may come while statics are torn down at exit.
    static Backend* const backend = new Ftd2xxBackend(Ftd2xxBackend::kLibrary);
    return *backend;
}

}  // namespace d2xx
