#pragma once
// The bus behind SimBus: the D2XX backend over the attached devices, with the handle table, the
// journal and the injected faults.

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "../Backend.h"
#include "ArgText.h"
#include "DeviceState.h"
#include "FaultPlan.h"
#include "HandleTable.h"
#include "HostStall.h"
#include "CallJournal.h"

namespace d2xx::sim {

struct BusImpl final : Backend {
    using Device = std::shared_ptr<DeviceState>;

    Device Attach(DeviceDesc desc);
    void Detach(const Device& device);
    void Reset();

    FT_STATUS CreateDeviceInfoList(DWORD* numDevs) override;
    FT_STATUS GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* dest, DWORD* numDevs) override;
    FT_STATUS OpenEx(void* arg, DWORD flags, FT_HANDLE* handle) override;
    FT_STATUS Close(FT_HANDLE handle) override;
    FT_STATUS GetLibraryVersion(DWORD* version) override;
    FT_STATUS GetDriverVersion(FT_HANDLE handle, DWORD* version) override;
    FT_STATUS ResetDevice(FT_HANDLE handle) override;
    FT_STATUS SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR mode) override;
    FT_STATUS SetLatencyTimer(FT_HANDLE handle, UCHAR ms) override;
    FT_STATUS SetUSBParameters(FT_HANDLE handle, ULONG inSize, ULONG outSize) override;
    FT_STATUS SetFlowControl(FT_HANDLE handle, USHORT mode, UCHAR xon, UCHAR xoff) override;
    FT_STATUS SetEventNotification(FT_HANDLE handle, DWORD mask, void* event) override;
    FT_STATUS SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs) override;
    FT_STATUS GetQueueStatus(FT_HANDLE handle, DWORD* rxBytes) override;
    FT_STATUS Read(FT_HANDLE handle, void* buffer, DWORD toRead, DWORD* got) override;
    FT_STATUS Write(FT_HANDLE handle, const void* buffer, DWORD toWrite, DWORD* put) override;
    FT_STATUS GetDeviceInfo(FT_HANDLE handle, FT_DEVICE* type, DWORD* id, char* serial,
                            char* description, void* reserved) override;

    // Runs `body`, given the fault that hits the call but lets it go ahead (or no fault: a default
    // one), unless an injected fault fails the call, and journals the call with its status. A
    // fault's delay comes first, whether the call then fails or acts.
    template <class Body>
    FT_STATUS Run(Fn fn, const ArgText& args, Body&& body);

    // The settings calls: `change` applies to the handle's settings if its arguments are `valid`.
    template <class Change>
    FT_STATUS Configure(Fn fn, FT_HANDLE handle, const HandleTable::Lookup& target,
                        const ArgText& args, bool valid, Change&& change);

    std::mutex mutex;  // guards the members up to the handle table
    std::vector<Device> devices;  // attached, in the order of attaching
    std::vector<FT_DEVICE_LIST_INFO_NODE> listed;  // by the last FT_CreateDeviceInfoList
    // Locations the bus assigns count up from here after each Reset.
    static constexpr DWORD kFirstLocId = 0x1001;
    DWORD nextLocId = kFirstLocId;

    HandleTable handles;
    CallJournal journal;
    FaultPlan faults;
    HostStall stall;
};

template <class Body>
FT_STATUS BusImpl::Run(Fn fn, const ArgText& args, Body&& body) {
    const std::optional<Fault> fault = faults.Next(fn);
    if (fault) std::this_thread::sleep_for(fault->delay);
    const FT_STATUS status =
        fault && fault->status != FT_OK ? fault->status : body(fault.value_or(Fault{}));
    journal.Record(fn, args.View(), status);
    return status;
}

template <class Change>
FT_STATUS BusImpl::Configure(Fn fn, FT_HANDLE handle, const HandleTable::Lookup& target,
                                  const ArgText& args, bool valid, Change&& change) {
    return Run(fn, args, [&](const Fault&) -> FT_STATUS {
        if (!target.device) return FT_INVALID_HANDLE;
        if (!valid) return FT_INVALID_PARAMETER;
        return target.device->Configure(handle, change);
    });
}

}  // namespace d2xx::sim
