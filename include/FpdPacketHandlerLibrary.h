#pragma once
// A kit's packet handler in a library of its own (a shared object, a DLL on Windows), for programs
// that take the handler from outside, such as fpdconn's --handler: the library exports
// CreateFpdPacketHandler and, if it wants its handler back, DestroyFpdPacketHandler, as plain C
// functions with the C calling convention.
//
// The contract, from the host's side:
// - The host loads the library, calls CreateFpdPacketHandler once and gives the handler to Open. A
//   null result means the library could not make one; the host stops there.
// - The handler's operations are called as IFpdPacketHandler.h says: ParsePacket and
//   OnPacketReceived on the connection's dispatch thread, one at a time; OnConnectionStateChanged
//   on its link-monitor thread, possibly while the dispatch thread is in the other two. None may
//   throw, and none may call Close, Open or DestroyFpdConnectionObj.
// - The bytes given to ParsePacket and OnPacketReceived lie in the connection's receive ring and
//   are valid only during the call: copy what must outlive it.
// - Once the connection is closed (no callback runs or will run), the host calls
//   DestroyFpdPacketHandler with the handler, if the library exports it, on the thread that created
//   it; then it unloads the library. A library without it keeps ownership, e.g. of a static object.
// - One handler per CreateFpdPacketHandler call; a host may create more than one.
// - Settings: a library may also export ConfigureFpdPacketHandler. A host that has settings for it
//   (fpdconn's --handler-arg TEXT) calls it once, after loading the library and before
//   CreateFpdPacketHandler, so before the first packet, with a NUL-terminated text the library
//   reads as it likes and need not keep. It returns 0 when it takes the settings; anything else
//   refuses them and the host stops there. A host with settings for a library without the function
//   stops too; a host without settings never calls it.
//
// C++11 and later; the header declares the functions so that the library's definitions are
// checked against them.

#include "IFpdPacketHandler.h"

#if defined(_WIN32)
#define FPD_HANDLER_EXPORT __declspec(dllexport)
#define FPD_HANDLER_CALL __cdecl
#else
#define FPD_HANDLER_EXPORT __attribute__((visibility("default")))
#define FPD_HANDLER_CALL
#endif

extern "C" {
typedef IFpdPacketHandler*(FPD_HANDLER_CALL* FpdCreatePacketHandlerFn)(void);
typedef void(FPD_HANDLER_CALL* FpdDestroyPacketHandlerFn)(IFpdPacketHandler* handler);
typedef int(FPD_HANDLER_CALL* FpdConfigurePacketHandlerFn)(const char* settings);

FPD_HANDLER_EXPORT IFpdPacketHandler* FPD_HANDLER_CALL CreateFpdPacketHandler(void);
FPD_HANDLER_EXPORT void FPD_HANDLER_CALL DestroyFpdPacketHandler(IFpdPacketHandler* handler);
FPD_HANDLER_EXPORT int FPD_HANDLER_CALL ConfigureFpdPacketHandler(const char* settings);
}
