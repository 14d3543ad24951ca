#pragma once
// The lines a backend says about its devices (why an open failed, why a stream ended, what the
// EEPROM configures), for logs above it: the backend sits below the module and has no log of its
// own. Thread-safe; lines come on whichever thread the backend noticed something.

namespace d2xx {

// Gets one line, without its end, and the `context` it was added with. It must not call the D2XX
// functions.
using DiagnosticSink = void (*)(void* context, const char* line);

// Every added sink gets every line until it is removed; RemoveDiagnosticSink returns only once no
// call to it is running, so `context` may go right after.
void AddDiagnosticSink(DiagnosticSink sink, void* context);
void RemoveDiagnosticSink(DiagnosticSink sink, void* context);

// Hands `line` to the sinks.
void Diagnose(const char* line);

}  // namespace d2xx
