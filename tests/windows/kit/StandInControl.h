/*
 * Load fills a table of function pointers from the driver DLL, and the kit plays its detector by
 * calling through that table. The pointers may be used only once Load has returned true.
 */
#pragma once
// The stand-in driver's control functions (tests/windows/standin/StandIn.h), plain C functions of
// the C calling convention, looked up in the ftd2xx.dll beside the kit.

#include <stddef.h>

#include "Kernel32.h"

struct StandInControl {
    // Each pointer spells out its convention because the kit's default is standard-call; a
    // mismatch would unbalance the stack on 32-bit x86.
    void(__cdecl* reset)();
    int(__cdecl* attach)(const char*);
    size_t(__cdecl* push)(int, const void*, size_t);
    size_t(__cdecl* written)(int, void*, size_t);
    void(__cdecl* unplug)(int);
    void(__cdecl* replug)(int);
    size_t(__cdecl* openHandles)();

    static bool Load(StandInControl& standIn)
    {
        const HMODULE driver = LoadLibraryA("ftd2xx.dll");
        if (driver == nullptr) return false;
        standIn.reset = Lookup<decltype(standIn.reset)>(driver, "StandInReset");
        standIn.attach = Lookup<decltype(standIn.attach)>(driver, "StandInAttach");
        standIn.push = Lookup<decltype(standIn.push)>(driver, "StandInPush");
        standIn.written = Lookup<decltype(standIn.written)>(driver, "StandInWritten");
        standIn.unplug = Lookup<decltype(standIn.unplug)>(driver, "StandInUnplug");
        standIn.replug = Lookup<decltype(standIn.replug)>(driver, "StandInReplug");
        standIn.openHandles = Lookup<decltype(standIn.openHandles)>(driver, "StandInOpenHandles");
        // A name the DLL does not export leaves a null pointer, so one missing function fails the
        // whole load.
        return standIn.reset && standIn.attach && standIn.push && standIn.written && standIn.unplug &&
               standIn.replug && standIn.openHandles;
    }
};
