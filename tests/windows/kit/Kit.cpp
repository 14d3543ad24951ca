// A kit's core as Microsoft's compiler builds it against the release: C++14, standard-call as the
// default convention (/Gz), no RTTI or exceptions needed from the module, linked with /safeseh,
// and here without any Microsoft header or runtime (clang in Microsoft mode, lld-link). It drives
// every operation of the connection through the header's own declarations, so each call goes by
// Microsoft's vtable layout, with a packet handler of its own, and deletes a connection through
// slot 0. It finds ConnUSBfifo.dll by name (LoadLibrary), or, built with FPD_KIT_LINKED, through
// ConnUSBfifo.lib. The detector is the tests' stand-in ftd2xx.dll beside it, played through the
// stand-in's control functions.
//
//   kit-loaded.exe | kit-linked.exe                   ConnUSBfifo.dll and the stand-in beside it
//   kit-loaded.exe | kit-linked.exe --without-driver  ConnUSBfifo.dll alone: it loads and works
//                                                     without ftd2xx.dll until a device is needed
//   kit-loaded.exe | kit-linked.exe --sim             the release's sim/ftd2xx.dll beside it,
//                                                     with FPD_SIM_UNPLUG=1:1: its detector's
//                                                     sample frames, an unplug and a replug

#include <stddef.h>
#include <stdint.h>

#include "FpdConnection.h"
#include "Kernel32.h"
#include "KitHandler.h"
#include "Module.h"
#include "Report.h"
#include "SampleFrameHandler.h"
#include "StandInControl.h"
#include "d2xx/D2xx.h"

namespace {

constexpr const char* kSerial = "FT4QKZ9A";
constexpr DWORD kStandInLibraryVersion = 0x00030215;  // what the stand-in's simulated bus reports

template <class Condition>
bool Eventually(Condition condition)
{
    const uint32_t start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > 30000) return false;
        Sleep(2);
    }
    return true;
}

bool Same(const uint8_t* a, const uint8_t* b, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

bool SameText(const char* a, const char* b)
{
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

bool Contains(const char* text, const char* part)
{
    for (; *text != '\0'; ++text) {
        size_t i = 0;
        while (part[i] != '\0' && text[i] == part[i]) ++i;
        if (part[i] == '\0') return true;
    }
    return false;
}

FpdConnParam params[1];
FpdDeviceEntry entries[3];
uint8_t stream[10 * KitHandler::kPacket];
uint8_t written[32];
KitHandler handler;

void OpenParams()
{
    params[0].nId = CONN_PARAM_SERIAL_NUMBER;
    for (size_t i = 0; kSerial[i] != '\0'; ++i) params[0].szText[i] = kSerial[i];
}

// Every operation by its slot, as the core uses a connection, on a detector of the stand-in.
void DriveEveryOperation(Report& report, const Module& module, const StandInControl& standIn)
{
    const int device = standIn.attach(kSerial);
    IFpdConnection* connection = module.create();
    if (!report.Check(connection != nullptr, "CreateFpdConnectionObj gives a connection")) return;

    report.Check(connection->GetState() == CONN_STATE_CLOSED, "GetState: closed before Open");
    report.Check(connection->SetLogLevel(1) == CONN_ERR_NO_LOGGER, "SetLogLevel before Open: no logger");
    if (!report.Check(connection->Open(1, params, &handler) == CONN_OK, "Open")) return;
    report.Check(connection->IsConnected(), "IsConnected");
    report.Check(connection->GetState() == CONN_STATE_CONNECTED, "GetState: connected");
    report.Check(connection->Reserved4(1, 2, 3, 4, 5), "Reserved4 returns true");
    report.Check(!connection->Reserved5(), "Reserved5 returns false");
    report.Check(!connection->Reserved7(9), "Reserved7 returns false");
    connection->Reserved8();
    report.Check(connection->SetLogLevel(1) == CONN_OK, "SetLogLevel after Open");

    const uint8_t first[] = {1, 2, 3};
    const uint8_t second[] = {4, 5};
    const uint8_t third[] = {6, 7, 8, 9};
    report.Check(connection->SendEx(first, 3, 0) == 3, "SendEx");
    report.Check(connection->Send(second, 2) == 2, "Send");
    report.Check(connection->Send2(third, 4) == 4, "Send2");
    const uint8_t all[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    report.Check(standIn.written(device, written, sizeof written) == sizeof all && Same(written, all, sizeof all),
                 "the detector got the sent bytes in order");

    int32_t count = 3;
    report.Check(connection->EnumDevices(entries, &count) == CONN_OK && count == 1 &&
                     entries[0].nKind == FPD_DEVICE_KIND_USB_FIFO && SameText(entries[0].szSerialNumber, kSerial),
                 "EnumDevices lists the detector");

    DWORD version = 0;
    report.Check(module.libraryVersion != nullptr && module.libraryVersion(&version) == d2xx::FT_OK &&
                     version == kStandInLibraryVersion,
                 "FT_GetLibraryVersion@4 of ConnUSBfifo.dll answers from the driver");

    for (uint32_t n = 0; n < 10; ++n) {
        uint8_t* const packet = stream + n * KitHandler::kPacket;
        packet[0] = KitHandler::kSync;
        for (uint32_t i = 1; i < KitHandler::kPacket; ++i) packet[i] = static_cast<uint8_t>(n * 16 + i);
    }
    report.Check(standIn.push(device, stream, sizeof stream) == sizeof stream, "the detector sends");
    report.Check(Eventually([] { return handler.Received() == sizeof stream; }) &&
                     Same(handler.Bytes(), stream, sizeof stream) && handler.Parses() >= 10,
                 "the handler gets every packet, in order");
    // The record as Microsoft's compiler lays it out: the counters where the module writes them.
    // A delivery is counted once the handler has returned.
    FpdConnStats stats = {};
    report.Check(module.stats != nullptr && Eventually([&] {
                     return module.stats(connection, &stats, sizeof stats) == CONN_OK && stats.nDeliveredPackets == 10;
                 }) && stats.nSize == sizeof stats && sizeof stats == 64 && stats.nDeliveredBytes == sizeof stream &&
                     stats.nDroppedBytes == 0,
                 "GetFpdConnectionStats counts the packets");

    connection->Clear();
    report.Check(connection->GetState() == CONN_STATE_CONNECTED, "Clear keeps the connection");

    standIn.unplug(device);
    report.Check(Eventually([] { return handler.StateCount() >= 1; }), "unplugged: the handler hears of it");
    standIn.replug(device);
    report.Check(Eventually([] { return handler.StateCount() >= 2; }) && handler.StateCount() == 2 &&
                     handler.StateAt(0) == CONN_STATE_LOST && handler.StateAt(1) == CONN_STATE_CONNECTED,
                 "the handler hears LOST, then CONNECTED");

    connection->Close();
    report.Check(connection->GetState() == CONN_STATE_CLOSED, "GetState: closed after Close");
    report.Check(standIn.openHandles() == 0, "Close closes the device");

    // delete goes through slot 0, the scalar deleting destructor: it closes the open device and
    // frees the object with the module's own heap.
    report.Check(connection->Open(1, params, nullptr) == CONN_OK && standIn.openHandles() == 1, "Open again");
    delete connection;
    report.Check(standIn.openHandles() == 0, "delete closes the device");

    IFpdConnection* const another = module.create();
    report.Check(another != nullptr && another->Open(1, params, nullptr) == CONN_OK, "Open a second connection");
    module.destroy(another);
    report.Check(standIn.openHandles() == 0, "DestroyFpdConnectionObj closes the device");
    module.destroy(nullptr);

    report.Check(handler.WrongCalls() == 0, "the module called the handler only as the interface says");
}

// Without ftd2xx.dll the module loads and lists no device; the D2XX functions it forwards to the
// driver cannot be bound, its own can.
void WithoutDriver(Report& report, const Module& module)
{
    report.Check(LoadLibraryA("ftd2xx.dll") == nullptr, "no ftd2xx.dll beside the kit");
    report.Check(GetProcAddress(module.handle, "FT_OpenEx@12") != nullptr, "its own FT_OpenEx@12 binds");
    report.Check(GetProcAddress(module.handle, "FT_SetBaudRate@8") == nullptr,
                 "a forwarded FT_SetBaudRate@8 does not bind without the driver");
    IFpdConnection* const connection = module.create();
    if (!report.Check(connection != nullptr, "CreateFpdConnectionObj gives a connection")) return;
    int32_t count = 3;
    connection->EnumDevices(entries, &count);
    report.Check(count == 0, "EnumDevices lists no device");
    report.Check(connection->Open(1, params, nullptr) != CONN_OK, "Open fails");
    delete connection;
}

// On the release's simulated driver: its one detector streams sample frames, is unplugged a second
// after the driver loads and replugged a second later (FPD_SIM_UNPLUG=1:1), and logs what it gets.
void OnTheSimulatedDriver(Report& report, const Module& module)
{
    static SampleFrameHandler frames;
    static FpdConnParam simParams[1];
    const char* const serial = "FPDSIM0001";
    simParams[0].nId = CONN_PARAM_SERIAL_NUMBER;
    for (size_t i = 0; serial[i] != '\0'; ++i) simParams[0].szText[i] = serial[i];
    IFpdConnection* const connection = module.create();
    if (!report.Check(connection != nullptr && connection->Open(1, simParams, &frames) == CONN_OK,
                      "Open the simulated detector FPDSIM0001"))
        return;
    const uint8_t command[] = {0xA5, 0x5A, 0x01, 0x02};
    report.Check(connection->Send(command, sizeof command) == sizeof command, "Send to the simulated detector");
    report.Check(Eventually([] { return frames.StateCount() >= 2; }) && frames.StateAt(0) == CONN_STATE_LOST &&
                     frames.StateAt(1) == CONN_STATE_CONNECTED,
                 "the detector is unplugged and replugged: LOST, then CONNECTED");
    const uint32_t before = frames.Frames();
    report.Check(before > 0, "sample frames arrive before the unplug");
    report.Check(Eventually([before] { return frames.Frames() > before + 100; }), "and after the replug");
    connection->Close();
    module.destroy(connection);
    report.Check(frames.Wrong() == 0, "every frame whole, numbered above the one before");
}

}  // namespace

extern "C" void __cdecl KitMain()
{
    Report report;
    OpenParams();
    const Module module = FindModule();
    if (!report.Check(module.handle != nullptr && module.create != nullptr && module.destroy != nullptr,
                      "ConnUSBfifo.dll and its factory functions are found"))
        report.Finish("");
    if (Contains(GetCommandLineA(), "--without-driver")) {
        WithoutDriver(report, module);
        report.Finish("the kit works without ftd2xx.dll\n");
    }
    if (Contains(GetCommandLineA(), "--sim")) {
        OnTheSimulatedDriver(report, module);
        report.Finish("the kit ran on the simulated driver\n");
    }
    StandInControl standIn = {};
    if (!report.Check(StandInControl::Load(standIn), "the stand-in ftd2xx.dll and its control functions are found"))
        report.Finish("");
    standIn.reset();
    DriveEveryOperation(report, module, standIn);
#if !defined(FPD_KIT_LINKED)
    // The core may unload the module once its connections are gone, and load it again.
    report.Check(FreeLibrary(module.handle) != 0, "FreeLibrary");
    const Module again = FindModule();
    IFpdConnection* const connection = again.create ? again.create() : nullptr;
    report.Check(connection != nullptr && connection->GetState() == CONN_STATE_CLOSED, "reloaded, it works");
    delete connection;
#endif
    report.Finish("the kit drove every operation\n");
}
