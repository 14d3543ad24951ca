// The bus's D2XX calls that set up an open handle.
#include "SimBusImpl.h"

namespace d2xx::sim {

namespace {
// Whole multiples of 64 from 64 to 65536: 128 passes, 0 fails the lower bound, 100 leaves a
// remainder of 36, and 65600 is a multiple but too large.
bool IsTransferSize(ULONG bytes) { return bytes >= 64 && bytes <= 65536 && bytes % 64 == 0; }
}  // namespace

// The setters here share one shape: a single lookup supplies both the journal label and the target
// given to Configure, followed by a condition on the arguments and a lambda that stores them. The
// condition is plain true here, so no mask or mode is turned down by value. The lambda captures
// the parameters by reference and must not be kept beyond the call.
FT_STATUS BusImpl::SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR mode) {
    const HandleTable::Lookup target = handles.Find(handle);
    return Configure(Fn::SetBitMode, handle, target,
                     ArgText(handle, target.label).Hex(mask, 2).Hex(mode, 2), true,
                     [&](HandleSettings& s) {
                         s.bitMask = mask;
                         s.bitMode = mode;
                     });
}

// The condition admits 2 to 255, the top being all a UCHAR can hold; 0 and 1 fail it.
FT_STATUS BusImpl::SetLatencyTimer(FT_HANDLE handle, UCHAR ms) {
    const HandleTable::Lookup target = handles.Find(handle);
    return Configure(Fn::SetLatencyTimer, handle, target, ArgText(handle, target.label).Dec(ms),
                     ms >= 2, [&](HandleSettings& s) { s.latencyMs = ms; });
}

// Both sizes have to pass for the condition to hold: 65536 in with 100 out fails as a pair,
// although the first is fine alone.
FT_STATUS BusImpl::SetUSBParameters(FT_HANDLE handle, ULONG inSize, ULONG outSize) {
    const HandleTable::Lookup target = handles.Find(handle);
    return Configure(Fn::SetUSBParameters, handle, target,
                     ArgText(handle, target.label).Dec(inSize).Dec(outSize),
                     IsTransferSize(inSize) && IsTransferSize(outSize), [&](HandleSettings& s) {
                         s.inTransferSize = inSize;
                         s.outTransferSize = outSize;
                     });
}

// The mode is journaled as at least four hex digits, so 0x100 reads 0x0100, while xon and xoff are
// shown in decimal.
FT_STATUS BusImpl::SetFlowControl(FT_HANDLE handle, USHORT mode, UCHAR xon, UCHAR xoff) {
    const HandleTable::Lookup target = handles.Find(handle);
    return Configure(Fn::SetFlowControl, handle, target,
                     ArgText(handle, target.label).Hex(mode, 4).Dec(xon).Dec(xoff), true,
                     [&](HandleSettings& s) {
                         s.flowControl = mode;
                         s.xon = xon;
                         s.xoff = xoff;
                     });
}

// The event is stored as a bare pointer and not followed here, and null is accepted. The journal
// text tells only whether there was one, not its address.
FT_STATUS BusImpl::SetEventNotification(FT_HANDLE handle, DWORD mask, void* event) {
    const HandleTable::Lookup target = handles.Find(handle);
    return Configure(Fn::SetEventNotification, handle, target,
                     ArgText(handle, target.label).Dec(mask).Word(event ? "event" : "null"), true,
                     [&](HandleSettings& s) {
                         s.eventMask = mask;
                         s.event = event;
                     });
}

// No range is imposed on either value, 0 included; both are stored as given.
FT_STATUS BusImpl::SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs) {
    const HandleTable::Lookup target = handles.Find(handle);
    return Configure(Fn::SetTimeouts, handle, target,
                     ArgText(handle, target.label).Dec(readMs).Dec(writeMs), true,
                     [&](HandleSettings& s) {
                         s.readTimeoutMs = readMs;
                         s.writeTimeoutMs = writeMs;
                     });
}

}  // namespace d2xx::sim
