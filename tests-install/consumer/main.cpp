// Uses the installed module as a kit would: a connection object created, asked for the attached
// detectors and destroyed, with a simulated detector reached through the installed header layout.

#include <cstdio>
#include <cstring>

#include "FpdConnection.h"
#include "d2xx/sim/SimBus.h"

int main()
{
    d2xx::sim::SimBus& bus = d2xx::sim::SimBus::Instance();
    bus.Activate();
    d2xx::sim::DeviceDesc desc;
    desc.serialNumber = "CONSUMER01";
    const d2xx::sim::SimDevice device = bus.Attach(desc);

    IFpdConnection* connection = CreateFpdConnectionObj();
    if (connection == nullptr) return 1;
    FpdDeviceEntry entries[4] = {};
    int32_t count = 4;
    const int status = connection->EnumDevices(entries, &count);
    const bool ok = connection->GetState() == CONN_STATE_CLOSED && status == CONN_OK && count == 1 &&
                    std::strcmp(entries[0].szSerialNumber, "CONSUMER01") == 0;
    DestroyFpdConnectionObj(connection);
    bus.Detach(device);

    if (!ok) {
        std::printf("consumer: unexpected answer (status %d, %d detectors)\n", status, static_cast<int>(count));
        return 1;
    }
    std::printf("consumer: ok\n");
    return 0;
}
