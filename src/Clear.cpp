// Throwing away what was received and not yet delivered.

#include <boost/thread/lock_types.hpp>

#include "ConnUSBfifo.h"
#include "os/Clock.h"

void CConnUSBfifo::Clear()
{
    if (CLog* log = GetLog()) log->always(L"Clear()");
    const bool inCallback = dispatchWorker.IsCurrentThread() || monitorWorker.IsCurrentThread();
    {
        // Against the link monitor, which stops and starts the receive worker under the same lock:
        // the receive worker ends up running exactly while the connection is not lost. Against
        // Close and Open too, which set `closing` and `opening` under it before they stop a worker.
        boost::unique_lock<boost::recursive_mutex> guard(stateLock);
        // An Open in progress resets the ring and starts the workers itself: a caller's Clear waits
        // for it, unless it meets the Close that Open begins with. A callback cannot wait: its
        // worker is the one Open stops, or one Open has just started.
        if (!inCallback) openingEnded.wait(guard, [this] { return !opening || closing; });
        if (closing || opening) {
            // The workers are being stopped, or have just been started: drop what is unread, and
            // restart nothing behind it.
            DiscardUnread();
        } else {
            recvWorker.Stop();
            // The dispatcher empties the ring itself, so Clear works from inside the handler's own
            // callbacks too, where the dispatch worker cannot be stopped.
            DiscardUnread();
            dispatchWorker.Start();
            if (connState.load() != CONN_STATE_LOST) recvWorker.Start();
        }
    }
    // From a caller's thread, return only once the dispatcher has dropped the bytes, so that none
    // of them is delivered after Clear; a dispatcher that is being stopped delivers no more. Not
    // under stateLock: a callback may call Clear meanwhile. A callback itself cannot wait: on the
    // dispatch thread the dispatcher is the caller, and the link monitor's notification holds
    // stateLock, which a dispatch callback may be waiting for.
    if (inCallback) return;
    while (recvBuffer.IsDiscardPending() && dispatchWorker.IsRunning()) os::SleepMs(1);
}

void CConnUSBfifo::DiscardUnread()
{
    recvBuffer.DiscardWritten();
    WakeDispatcher();
}
