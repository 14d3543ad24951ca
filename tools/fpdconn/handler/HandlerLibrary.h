#pragma once
// A kit's packet handler, made by its library (FpdPacketHandlerLibrary.h) and held for the
// object's life: given back to the library, if it takes it, and the library unloaded at the end.
// The connection that uses the handler must be closed before this object goes.

#include <optional>
#include <stdexcept>
#include <string>

#include "DynamicLibrary.h"
#include "FpdPacketHandlerLibrary.h"

namespace fpdconn {

// Why a handler library could not be used: it did not load, lacks the factory, refused or could not
// take its settings, or made no handler.
struct HandlerLibraryError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class HandlerLibrary {
public:
    // The file at `path` exactly, never one found on a search path, given `settings` if any
    // through its ConfigureFpdPacketHandler before it makes the handler. Throws
    // HandlerLibraryError.
    explicit HandlerLibrary(const std::string& path, const std::optional<std::string>& settings = std::nullopt);
    ~HandlerLibrary();
    HandlerLibrary(const HandlerLibrary&) = delete;
    HandlerLibrary& operator=(const HandlerLibrary&) = delete;

    IFpdPacketHandler& Handler() { return *handler; }

private:
    const os::DynamicLibrary library;  // outlives the handler, whose code it holds
    FpdDestroyPacketHandlerFn destroy = nullptr;
    IFpdPacketHandler* handler = nullptr;  // never null once constructed
};

}  // namespace fpdconn
