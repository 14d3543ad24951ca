#pragma once
// The one way the module calls the kit's packet handler. The handler is the kit's code, with the
// kit's faults, and each call is made so that they stay the kit's:
// - Boost interruption is off during the call: a Stop never throws boost::thread_interrupted
//   through the handler's own Boost sleeps and waits (a catch-all of the handler's would swallow
//   it, and the worker would never end). The request waits, and the worker ends between passes.
//   Each call takes the proof that it is off, an Uninterruptible of the caller's: Boost's switch
//   costs some 17 ns a call, several times the dispatcher's own work for a small packet, so a
//   dispatcher pass turns it off once for all its calls.
// - Whatever the call throws is caught, counted and logged (at `always` level, at most one line
//   per 20 ms for the whole process); the connection stays usable. What a throw means to the
//   caller is each operation's own: see below.
// A Microsoft-compiled kit's exceptions are not C++ exceptions to this module's frames at all, so
// this does not make throwing across the boundary safe; it keeps a kit built with the module's own
// compiler from taking its process down.

#include <atomic>
#include <boost/thread/thread.hpp>
#include <cstdint>

#include "IFpdPacketHandler.h"

class CLogAble;

// While it lives, no Boost interruption is delivered on this thread.
using Uninterruptible = boost::this_thread::disable_interruption;

class CHandlerCalls {
public:
    CHandlerCalls(CLogAble& owner, std::atomic<uint64_t>& exceptions) : owner(owner), exceptions(exceptions) {}

    // False also when it threw: "no packet here".
    bool ParsePacket(const Uninterruptible&, IFpdPacketHandler& handler, const uint8_t* data, uint32_t available,
                     bool* isComplete, uint32_t* packetLength)
    {
        bool found = false;
        return Guarded(L"ParsePacket()", [&] { found = handler.ParsePacket(data, available, isComplete, packetLength); }) &&
               found;
    }
    // A throw leaves the packet taken all the same.
    void OnPacketReceived(const Uninterruptible&, IFpdPacketHandler& handler, const uint8_t* packet, uint32_t length)
    {
        Guarded(L"OnPacketReceived()", [&] { handler.OnPacketReceived(packet, length, 0); });
    }
    // A throw is ignored: the state changed all the same.
    void OnConnectionStateChanged(const Uninterruptible&, IFpdPacketHandler& handler, int32_t state)
    {
        Guarded(L"OnConnectionStateChanged()", [&] { handler.OnConnectionStateChanged(state, 0); });
    }

private:
    // True when the call returned.
    template <class Call>
    bool Guarded(const wchar_t* operation, Call&& call)
    {
        try {
            call();
            return true;
        } catch (...) {
            Report(operation);
            return false;
        }
    }

    // Only inside a catch block: counts and logs the exception being handled.
    void Report(const wchar_t* operation);

    CLogAble& owner;
    std::atomic<uint64_t>& exceptions;
};
