#pragma once
// The module as a stream's receiver: a connection on the simulated bus delivering to a
// CountingHandler that checks every byte of the shared packet stream.

#include "CountingHandler.h"
#include "PacketStream.h"
#include "SimConnection.h"
#include "StreamingRun.h"

namespace bench {

class ModuleReceiver final : public StreamReceiver {
public:
    ModuleReceiver() : handler(SharedStream().packets), link(handler) {}

    bool IsOpen() const override { return link.OpenStatus() == CONN_OK; }
    d2xx::sim::SimDevice& Detector() override { return link.Detector(); }
    uint64_t DeliveredBytes() const override { return handler.bytes.load(); }
    bool Corrupted() const override { return handler.bad.load() != 0; }
    int ConsumerTid() const override { return handler.dispatchTid.load(); }
    std::uintmax_t LogBytes() const override { return link.LogBytes(); }

private:
    CountingHandler handler;
    SimConnection link;  // after the handler, which it delivers to until it closes
};

}  // namespace bench
