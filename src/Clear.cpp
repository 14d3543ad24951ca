// Throwing away what was received and not yet delivered.

#include <boost/thread/lock_guard.hpp>

#include "ConnUSBfifo.h"
#include "os/Clock.h"

void CConnUSBfifo::Clear()
{
    if (CLog* log = GetLog()) log->always(L"Clear()");
    {
        // Against the link monitor, which stops and starts the receive worker under the same lock:
        // the receive worker ends up running exactly while the connection is not lost. Against
        // Close too, which sets `closing` under it before it stops a worker.
        boost::lock_guard<boost::recursive_mutex> guard(stateLock);
        if (closing) {
            // Close stops the workers: drop what is unread, and restart nothing behind it.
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
    if (dispatchWorker.IsCurrentThread() || monitorWorker.IsCurrentThread()) return;
    while (recvBuffer.IsDiscardPending() && dispatchWorker.IsRunning()) os::SleepMs(1);
}

void CConnUSBfifo::DiscardUnread()
{
    recvBuffer.DiscardWritten();
    WakeDispatcher();
}
