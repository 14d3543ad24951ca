#pragma once
// Of ConnUSBfifo.dll, what the kit calls by address: imported from ConnUSBfifo.lib (built with
// FPD_KIT_LINKED) or looked up by name in the DLL it loads.

#include "FpdConnection.h"
#include "Kernel32.h"
#include "d2xx/D2xx.h"

struct Module {
    HMODULE handle;
    IFpdConnection*(FPD_CALL* create)();
    void(FPD_CALL* destroy)(IFpdConnection*);
    int(FPD_CALL* stats)(IFpdConnection*, FpdConnStats*, uint32_t);
    FT_STATUS(FT_API* libraryVersion)(DWORD*);
};

inline Module FindModule()
{
    Module module = {};
    module.handle = LoadLibraryA("ConnUSBfifo.dll");
#if defined(FPD_KIT_LINKED)
    module.create = &CreateFpdConnectionObj;
    module.destroy = &DestroyFpdConnectionObj;
    module.stats = &GetFpdConnectionStats;
    module.libraryVersion = &FT_GetLibraryVersion;
#else
    module.create = Lookup<decltype(module.create)>(module.handle, "CreateFpdConnectionObj");
    module.destroy = Lookup<decltype(module.destroy)>(module.handle, "DestroyFpdConnectionObj");
    module.stats = Lookup<decltype(module.stats)>(module.handle, "GetFpdConnectionStats");
    module.libraryVersion = Lookup<decltype(module.libraryVersion)>(module.handle, "FT_GetLibraryVersion@4");
#endif
    return module;
}
