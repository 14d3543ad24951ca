#include "handler/HandlerLibrary.h"

#include <cstdio>
#include <exception>
#include <filesystem>

namespace fpdconn {

namespace {

// A bare name would send the loader searching; the user named a file.
std::string AbsolutePath(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

}  // namespace

HandlerLibrary::HandlerLibrary(const std::string& path, const std::optional<std::string>& settings)
    : library(AbsolutePath(path).c_str())
{
    if (!library.IsLoaded()) throw HandlerLibraryError("cannot load the handler library " + path + ": " + library.Error());
    if (settings) {
        const auto configure =
            reinterpret_cast<FpdConfigurePacketHandlerFn>(library.Function("ConfigureFpdPacketHandler"));
        if (configure == nullptr)
            throw HandlerLibraryError("the handler library " + path + " exports no ConfigureFpdPacketHandler for its settings");
        if (const int refused = configure(settings->c_str()))
            throw HandlerLibraryError("the ConfigureFpdPacketHandler of " + path + " refused \"" + *settings +
                                      "\" (" + std::to_string(refused) + ")");
    }
    const auto create = reinterpret_cast<FpdCreatePacketHandlerFn>(library.Function("CreateFpdPacketHandler"));
    if (create == nullptr) throw HandlerLibraryError("the handler library " + path + " exports no CreateFpdPacketHandler");
    destroy = reinterpret_cast<FpdDestroyPacketHandlerFn>(library.Function("DestroyFpdPacketHandler"));
    const std::string factory = "the CreateFpdPacketHandler of " + path;
    // The kit's code may throw anything, not only what derives from std::exception.
    try {
        handler = create();
    } catch (const std::exception& error) {
        throw HandlerLibraryError(factory + " threw: " + error.what());
    } catch (...) {
        throw HandlerLibraryError(factory + " threw something that is no std::exception");
    }
    if (handler == nullptr) throw HandlerLibraryError(factory + " returned no handler");
}

HandlerLibrary::~HandlerLibrary()
{
    if (destroy == nullptr) return;
    // What the tool printed (its report) is out before the kit's code runs, which may crash: a
    // report on a file or a pipe would die in the buffer.
    std::fflush(nullptr);
    try {
        destroy(handler);
    } catch (...) {
        std::fprintf(stderr, "fpdconn: the handler library's DestroyFpdPacketHandler threw\n");
    }
}

}  // namespace fpdconn
