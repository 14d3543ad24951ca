#pragma once
// The connection interface. The kit's core calls the operations by vtable slot: their order is part
// of the module's binary interface and must not change.

#include <stdint.h>

#include "FpdAbi.h"
#include "FpdConnParam.h"
#include "FpdDeviceEntry.h"
#include "IFpdPacketHandler.h"

class IFpdConnection {
public:
    // Slot 0 is the destructor, as Microsoft's compiler lays it out (see FpdAbi.h).
    FPD_DESTRUCTOR_SLOT_FIRST(IFpdConnection)
    // Opens the detector named by the CONN_PARAM_SERIAL_NUMBER record; handler may be null.
    virtual int Open(int paramCount, const FpdConnParam* params, IFpdPacketHandler* handler) = 0;
    virtual bool IsConnected() = 0;
    virtual void Close() = 0;
    virtual bool Reserved4(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) = 0;
    virtual bool Reserved5() = 0;
    virtual int GetState() = 0;
    virtual bool Reserved7(uint32_t) = 0;
    virtual void Reserved8() = 0;
    // The send operations return the number of bytes the device took.
    virtual int SendEx(const uint8_t* data, int length, uint32_t unused) = 0;
    virtual int Send(const uint8_t* data, int length) = 0;
    virtual int Send2(const uint8_t* data, int length) = 0;
    // Throws away received, undelivered bytes and restarts the receive side.
    virtual void Clear() = 0;
    virtual int SetLogLevel(int level) = 0;
    // *count: capacity of entries on entry, entries written on return.
    virtual int EnumDevices(FpdDeviceEntry* entries, int32_t* count) = 0;
    FPD_DESTRUCTOR_SLOT_LAST(IFpdConnection)
};
