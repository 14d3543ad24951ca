// Sending byte blocks to the detector, straight from the caller's thread.

#include <boost/thread/lock_guard.hpp>

#include "ConnUSBfifo.h"

int CConnUSBfifo::SendEx(const uint8_t* data, int length, uint32_t) { return Send(data, length); }

int CConnUSBfifo::Send2(const uint8_t* data, int length) { return Send(data, length); }

int CConnUSBfifo::Send(const uint8_t* data, int length)
{
    // Bytes that are not there are not sent, nor read by the dump; an empty block still is.
    if (data == nullptr && length > 0) return 0;
    DumpTraffic(data, length, ">fpd:");
    boost::lock_guard<boost::mutex> sending(sendLock);
    const FT_HANDLE handle = deviceHandle.Get();
    return handle != nullptr ? WriteToDevice(handle, data, length) : 0;
}

int CConnUSBfifo::WriteToDevice(FT_HANDLE handle, const uint8_t* data, int length)
{
    // A negative length names no bytes; passed on it would read far past the caller's buffer.
    const DWORD toWrite = length > 0 ? static_cast<DWORD>(length) : 0;
    DWORD written = 0;
    // The vendor's FT_Write takes the buffer as non-const, and only reads it.
    const FT_STATUS status = FT_Write(handle, const_cast<uint8_t*>(data), toWrite, &written);
    if (status != FT_OK || written != toWrite)
        if (CLog* log = GetLog()) log->warn(L"BytesToWrite = %u, BytesWritten=%u, Ret=%u", toWrite, written, status);
    return static_cast<int>(written);
}
