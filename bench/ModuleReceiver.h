#pragma once
// The module as a stream's receiver: a connection on the simulated bus delivering to a
// CountingHandler that checks every byte of the shared packet stream.

#include "CountingHandler.h"
#include "PacketStream.h"
#include "SimConnection.h"
#include "StreamingRun.h"
#include "ThreadTally.h"

namespace bench {

class ModuleReceiver final : public StreamReceiver {
public:
    ModuleReceiver() : handler(SharedStream().packets), link(handler) {}

    bool IsOpen() const override { return link.OpenStatus() == CONN_OK; }
    d2xx::sim::SimDevice& Detector() override { return link.Detector(); }
    uint64_t DeliveredBytes() const override { return handler.bytes.load(); }
    bool Corrupted() const override { return handler.bad.load() != 0; }
    uint64_t CorruptPackets() const { return handler.bad.load(); }
    const std::vector<int>& WorkerTids() const { return link.WorkerTids(); }
    // The worker that polls the bus; 0 until it has.
    int ReceiveTid() const override
    {
        for (const int tid : WorkerTids())
            if (TallyOf(tid).busCalls > 0) return tid;
        return 0;
    }
    int ConsumerTid() const override { return handler.dispatchTid.load(); }
    // The worker that is neither of the others, once both have shown themselves.
    int MonitorTid() const override
    {
        const int receive = ReceiveTid();
        const int dispatch = ConsumerTid();
        if (receive == 0 || dispatch == 0) return 0;
        for (const int tid : WorkerTids())
            if (tid != receive && tid != dispatch) return tid;
        return 0;
    }
    std::uintmax_t LogBytes() const override { return link.LogBytes(); }

private:
    CountingHandler handler;
    SimConnection link;  // after the handler, which it delivers to until it closes
};

}  // namespace bench
