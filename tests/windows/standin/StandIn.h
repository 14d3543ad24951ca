#pragma once
// The control side of the stand-in ftd2xx.dll: a DLL built from the simulated bus that exports the
// D2XX functions under the vendor's plain names, so that the hardware backend loads and drives it
// as it would the vendor's driver. The tests play the detectors through these functions, which
// reach the stand-in's own bus (the test program has another one of its own). StandIn.def
// exports them.

#include <cstddef>

extern "C" {

// Detaches every device and forgets what they were written; clears the journal.
void StandInReset();
// Attaches an FT232H with that serial number; returns its number for the calls below.
int StandInAttach(const char* serial);
// Detector to host; returns the bytes queued.
std::size_t StandInPush(int device, const void* data, std::size_t size);
// Host to detector: copies at most `capacity` of the bytes written to the device since it was
// attached, and returns how many there are.
std::size_t StandInWritten(int device, void* out, std::size_t capacity);
void StandInUnplug(int device);
void StandInReplug(int device);
// Handles opened and not yet closed.
std::size_t StandInOpenHandles();
// The journal of the D2XX calls, one line each ("FT_SetBitMode(h1, 0xff, 0x40) = 0"), without the
// receive worker's polling (FT_Read, FT_GetQueueStatus). Copies at most `capacity` bytes, with a
// terminating zero, and returns the length of the whole text.
std::size_t StandInJournal(char* out, std::size_t capacity);
}
