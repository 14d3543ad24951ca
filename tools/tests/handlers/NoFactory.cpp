// A library for the tests that is no handler library: it exports no CreateFpdPacketHandler.

#include "FpdPacketHandlerLibrary.h"

extern "C" FPD_HANDLER_EXPORT int FPD_HANDLER_CALL SomethingElse(void) { return 0; }
