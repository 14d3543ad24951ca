// The bus's D2XX calls that move bytes or query an open handle.
#include <algorithm>

#include "DeviceRecord.h"
#include "SimBusImpl.h"

namespace d2xx::sim {

namespace {
constexpr DWORD kDriverVersion = 0x00021234;

// A call's inputs as the journal shows them, formatted only while it records: these calls run
// thousands of times a second, and with the journal off no one reads the text. A call racing a
// switch of the journal may be recorded without them.
ArgText Inputs(const CallJournal& journal, FT_HANDLE handle, unsigned label) {
    return journal.Recording() ? ArgText(handle, label) : ArgText();
}

// The count is the one the caller asked for: Read and Write build this text before a fault's byte
// limit is applied, so the journal's input does not show the limit.
ArgText Inputs(const CallJournal& journal, FT_HANDLE handle, unsigned label, DWORD count) {
    return journal.Recording() ? ArgText(handle, label).Dec(count) : ArgText();
}
}  // namespace

// The checks go from handle to pointer to device, so a handle the table does not know gives
// FT_INVALID_HANDLE even with a null version. A known handle that its device no longer counts as
// live gives FT_IO_ERROR instead.
FT_STATUS BusImpl::GetDriverVersion(FT_HANDLE handle, DWORD* version) {
    const HandleTable::Lookup target = handles.Find(handle);
    return Run(Fn::GetDriverVersion, Inputs(journal, handle, target.label), [&](const Fault&) -> FT_STATUS {
        if (!target.device) return FT_INVALID_HANDLE;
        if (!version) return FT_INVALID_PARAMETER;
        if (!target.device->IsLive(handle)) return FT_IO_ERROR;
        *version = kDriverVersion;
        return FT_OK;
    });
}

// There is no liveness check here; whatever status Purge gives for this handle is the result.
FT_STATUS BusImpl::ResetDevice(FT_HANDLE handle) {
    const HandleTable::Lookup target = handles.Find(handle);
    return Run(Fn::ResetDevice, Inputs(journal, handle, target.label), [&](const Fault&) -> FT_STATUS {
        if (!target.device) return FT_INVALID_HANDLE;
        return target.device->Purge(handle);
    });
}

FT_STATUS BusImpl::GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes) {
    const HandleTable::Lookup target = handles.Find(handle);
    return Run(Fn::GetQueueStatus, Inputs(journal, handle, target.label), [&](const Fault&) -> FT_STATUS {
        if (!target.device) return FT_INVALID_HANDLE;
        if (!rxBytes) return FT_INVALID_PARAMETER;
        return target.device->QueueStatus(handle, rxBytes);
    });
}

FT_STATUS BusImpl::Read(FT_HANDLE handle, void* buffer, DWORD toRead, DWORD* got) {
    // Waits before the lookup, so the handle is resolved as it stands after the stall: one closed
    // by another thread meanwhile is not served from an older lookup.
    stall.WaitOut();
    const HandleTable::Lookup target = handles.Find(handle);
    const ArgText args = Inputs(journal, handle, target.label, toRead);
    return Run(Fn::Read, args, [&](const Fault& fault) -> FT_STATUS {
        if (!target.device) return FT_INVALID_HANDLE;
        // A null buffer is accepted only for a read of 0 bytes; the count pointer is required even
        // then.
        if (!got || (!buffer && toRead > 0)) return FT_INVALID_PARAMETER;
        // A fault can shorten a read but not lengthen it: 4096 asked with a limit of 512 reads at
        // most 512, and a limit of 8192 leaves 4096, so the caller's buffer size is respected.
        // With no limit set, value_or yields toRead itself.
        return target.device->Read(handle, static_cast<uint8_t*>(buffer),
                                   std::min(toRead, fault.maxBytes.value_or(toRead)), got);
    });
}

// Mirrors Read, with the same null rules and the same shortening by a fault, but does not wait on
// the stall.
FT_STATUS BusImpl::Write(FT_HANDLE handle, const void* buffer, DWORD toWrite, DWORD* put) {
    const HandleTable::Lookup target = handles.Find(handle);
    const ArgText args = Inputs(journal, handle, target.label, toWrite);
    return Run(Fn::Write, args, [&](const Fault& fault) -> FT_STATUS {
        if (!target.device) return FT_INVALID_HANDLE;
        if (!put || (!buffer && toWrite > 0)) return FT_INVALID_PARAMETER;
        return target.device->Write(handle, static_cast<const uint8_t*>(buffer),
                                    std::min(toWrite, fault.maxBytes.value_or(toWrite)), put);
    });
}

// Each output is optional: a null pointer skips that field, and with all of them null the call
// still reports whether the handle is usable.
FT_STATUS BusImpl::GetDeviceInfo(FT_HANDLE handle, FT_DEVICE* type, DWORD* id, char* serial,
                                      char* description, void* /*reserved*/) {
    const HandleTable::Lookup target = handles.Find(handle);
    const ArgText args = Inputs(journal, handle, target.label);
    return Run(Fn::GetDeviceInfo, args, [&](const Fault& fault) -> FT_STATUS {
        if (!target.device) return FT_INVALID_HANDLE;
        if (!target.device->IsLive(handle)) return FT_IO_ERROR;
        const DeviceDesc& desc = target.device->desc;
        if (type) *type = desc.type;
        if (id) *id = UsbId(desc.type);
        if (serial) {
            // No buffer sizes are passed in, so the caller's serial and description buffers must
            // be as large as the matching fields of a list node. A fault may substitute the serial
            // number here; the description, type and id come from the device regardless.
            CopyField(serial, sizeof FT_DEVICE_LIST_INFO_NODE::SerialNumber,
                      fault.serialNumber.value_or(desc.serialNumber));
        }
        if (description) {
            CopyField(description, sizeof FT_DEVICE_LIST_INFO_NODE::Description, desc.description);
        }
        return FT_OK;
    });
}

}  // namespace d2xx::sim
