// ConnUSBfifo.dll as the kit's core, built with Microsoft's compiler, uses it: loaded by name,
// the factory functions found by their plain names, the connection driven only through thiscall
// function pointers taken from its vtable by slot (the destructor has one slot, 0), and a packet
// handler of the core's own making whose five slots the module calls with thiscall. The DLL runs
// on its hardware backend, so the stand-in ftd2xx.dll is its driver.

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FpdConnection.h"
#include "standin/StandIn.h"
#include "support/TempDir.h"

namespace {

constexpr const char* kSerial = "FT4QKZ9A";
constexpr uint8_t kSync = 0x5A;
constexpr uint32_t kPacket = 16;  // the core's framing here: 16 bytes from a sync byte

bool Eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The packet handler as the core builds it: an object whose first word points at five thiscall
// functions. The module must pass the object in ECX and the arguments on the stack, which the
// callee pops; any other convention shows as a wrong `self`, wrong arguments or a broken stack.
struct HostHandler {
    const void* const* vtable;
    std::atomic<int> wrongCalls{0};  // a call of a reserved slot, or with a wrong `self` or arguments
    std::atomic<int> parses{0};
    std::mutex lock;
    std::vector<uint8_t> received;      // under lock
    std::vector<int32_t> states;        // under lock
};

HostHandler* Self(void* self, HostHandler* expected)
{
    if (self != expected) ++expected->wrongCalls;
    return expected;
}

HostHandler host;  // the one handler: its slots can check `self` against it

bool __thiscall HostParsePacket(void* self, const uint8_t* data, uint32_t available, bool* isComplete,
                                uint32_t* packetLength)
{
    HostHandler* handler = Self(self, &host);
    ++handler->parses;
    if (data == nullptr || available < 11 || isComplete == nullptr || packetLength == nullptr) {
        ++handler->wrongCalls;
        return false;
    }
    if (data[0] != kSync) return false;
    *isComplete = available >= kPacket;
    *packetLength = kPacket;
    return true;
}

void __thiscall HostOnPacketReceived(void* self, const uint8_t* packet, uint32_t length, uint32_t reserved)
{
    HostHandler* handler = Self(self, &host);
    if (length != kPacket || reserved != 0) ++handler->wrongCalls;
    const std::lock_guard<std::mutex> guard(handler->lock);
    handler->received.insert(handler->received.end(), packet, packet + length);
}

void __thiscall HostReserved(void* self)
{
    ++Self(self, &host)->wrongCalls;
}

void __thiscall HostOnConnectionStateChanged(void* self, int32_t state, uint32_t reserved)
{
    HostHandler* handler = Self(self, &host);
    if (reserved != 0) ++handler->wrongCalls;
    const std::lock_guard<std::mutex> guard(handler->lock);
    handler->states.push_back(state);
}

const void* const kHostHandlerSlots[5] = {
    reinterpret_cast<const void*>(&HostParsePacket), reinterpret_cast<const void*>(&HostOnPacketReceived),
    reinterpret_cast<const void*>(&HostReserved), reinterpret_cast<const void*>(&HostReserved),
    reinterpret_cast<const void*>(&HostOnConnectionStateChanged)};

// A connection of the DLL, reached only by slot.
class BySlot {
public:
    explicit BySlot(IFpdConnection* connection) : object(connection) {}

    template <class Result, class... Args>
    Result Call(int slot, Args... args) const
    {
        using Fn = Result(__thiscall*)(void*, Args...);
        const void* const* vtable = *reinterpret_cast<const void* const* const*>(object);
        return reinterpret_cast<Fn>(const_cast<void*>(vtable[slot]))(object, args...);
    }

    void* Object() const { return object; }

private:
    void* object;
};

// As the core finds it: beside the program, by its file name. Never unloaded, as by the core: a
// test that fails midway may leave a connection's threads running in it.
HMODULE Module()
{
    static const HMODULE module = LoadLibraryExA("ConnUSBfifo.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
    return module;
}

template <class Fn>
Fn Export(const char* name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(Module(), name)));
}

class HostAbiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StandInReset();
        ASSERT_NE(Module(), nullptr);
        ASSERT_NE(create, nullptr);
        ASSERT_NE(destroy, nullptr);

        logDir = fpdtest::FreshTempDir("fpd-abi");
        params.resize(2);
        params[0].nId = CONN_PARAM_SERIAL_NUMBER;
        std::strcpy(params[0].szText, kSerial);
        params[1].nId = CONN_PARAM_LOG_DIR;
        std::strcpy(params[1].szText, logDir.string().c_str());

        host.vtable = kHostHandlerSlots;
        host.wrongCalls = 0;
        host.parses = 0;
        host.received.clear();
        host.states.clear();
    }

    void TearDown() override
    {
        EXPECT_EQ(StandInOpenHandles(), 0u);
        EXPECT_EQ(host.wrongCalls.load(), 0);
        StandInReset();
        std::filesystem::remove_all(logDir);
    }

    IFpdPacketHandler* HostHandlerObject() { return reinterpret_cast<IFpdPacketHandler*>(&host); }

    IFpdConnection*(__cdecl* const create)() = Export<IFpdConnection*(__cdecl*)()>("CreateFpdConnectionObj");
    void(__cdecl* const destroy)(IFpdConnection*) = Export<void(__cdecl*)(IFpdConnection*)>("DestroyFpdConnectionObj");
    std::filesystem::path logDir;
    std::vector<FpdConnParam> params;
};

TEST_F(HostAbiTest, EverySlotDoesItsOperation)
{
    const int device = StandInAttach(kSerial);
    const BySlot connection(create());
    ASSERT_NE(connection.Object(), nullptr);

    EXPECT_EQ(connection.Call<int>(6), CONN_STATE_CLOSED);                                     // GetState
    EXPECT_EQ(connection.Call<int>(13, 1), CONN_ERR_NO_LOGGER) << "SetLogLevel before Open";  // SetLogLevel
    ASSERT_EQ((connection.Call<int, int, const FpdConnParam*, IFpdPacketHandler*>(
                  1, static_cast<int>(params.size()), params.data(), HostHandlerObject())),
              CONN_OK);                                                                         // Open
    EXPECT_TRUE(connection.Call<bool>(2));                                                      // IsConnected
    EXPECT_EQ(connection.Call<int>(6), CONN_STATE_CONNECTED);
    EXPECT_TRUE((connection.Call<bool, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>(4, 1, 2, 3, 4, 5)));
    EXPECT_FALSE(connection.Call<bool>(5));                                                     // Reserved5
    EXPECT_FALSE((connection.Call<bool, uint32_t>(7, 9)));                                      // Reserved7
    connection.Call<void>(8);                                                                   // Reserved8
    EXPECT_EQ(connection.Call<int>(13, 1), CONN_OK);

    const uint8_t first[] = {1, 2, 3};
    const uint8_t second[] = {4, 5};
    const uint8_t third[] = {6, 7, 8, 9};
    EXPECT_EQ((connection.Call<int, const uint8_t*, int, uint32_t>(9, first, 3, 0)), 3);      // SendEx
    EXPECT_EQ((connection.Call<int, const uint8_t*, int>(10, second, 2)), 2);                 // Send
    EXPECT_EQ((connection.Call<int, const uint8_t*, int>(11, third, 4)), 4);                  // Send2
    std::vector<uint8_t> written(32);
    written.resize(StandInWritten(device, written.data(), written.size()));
    EXPECT_EQ(written, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));

    FpdDeviceEntry entries[3] = {};
    int32_t count = 3;
    EXPECT_EQ((connection.Call<int, FpdDeviceEntry*, int32_t*>(14, entries, &count)), CONN_OK);  // EnumDevices
    ASSERT_EQ(count, 1);
    EXPECT_EQ(entries[0].nKind, FPD_DEVICE_KIND_USB_FIFO);
    EXPECT_STREQ(entries[0].szSerialNumber, kSerial);

    // The handler's slots 0 and 1, for packets.
    std::vector<uint8_t> stream;
    for (uint8_t n = 0; n < 10; ++n) {
        stream.push_back(kSync);
        for (uint32_t i = 1; i < kPacket; ++i) stream.push_back(static_cast<uint8_t>(n * 16 + i));
    }
    ASSERT_EQ(StandInPush(device, stream.data(), stream.size()), stream.size());
    ASSERT_TRUE(Eventually([] {
        const std::lock_guard<std::mutex> guard(host.lock);
        return host.received.size() == 10 * kPacket;
    }));
    EXPECT_EQ(host.received, stream);
    EXPECT_GE(host.parses.load(), 10);

    connection.Call<void>(12);  // Clear
    EXPECT_EQ(connection.Call<int>(6), CONN_STATE_CONNECTED);

    // Slot 4, for the link: lost and back.
    StandInUnplug(device);
    ASSERT_TRUE(Eventually([] {
        const std::lock_guard<std::mutex> guard(host.lock);
        return !host.states.empty();
    }));
    StandInReplug(device);
    ASSERT_TRUE(Eventually([] {
        const std::lock_guard<std::mutex> guard(host.lock);
        return host.states.size() == 2;
    }));
    EXPECT_EQ(host.states, (std::vector<int32_t>{CONN_STATE_LOST, CONN_STATE_CONNECTED}));

    connection.Call<void>(3);  // Close
    EXPECT_EQ(connection.Call<int>(6), CONN_STATE_CLOSED);
    EXPECT_EQ(StandInOpenHandles(), 0u);

    // Slot 0 with bit 0 set, as the core's delete: destroys the open connection and frees it.
    ASSERT_EQ((connection.Call<int, int, const FpdConnParam*, IFpdPacketHandler*>(
                  1, static_cast<int>(params.size()), params.data(), nullptr)),
              CONN_OK);
    EXPECT_EQ(StandInOpenHandles(), 1u);
    EXPECT_EQ(connection.Call<void*>(0, 1u), connection.Object());
    EXPECT_EQ(StandInOpenHandles(), 0u) << "the destructor closed the device";
}

TEST_F(HostAbiTest, SlotZeroWithoutBitZeroDestroysButLeavesTheMemory)
{
    StandInAttach(kSerial);
    IFpdConnection* const object = create();
    const BySlot connection(object);
    ASSERT_EQ((connection.Call<int, int, const FpdConnParam*, IFpdPacketHandler*>(
                  1, static_cast<int>(params.size()), params.data(), nullptr)),
              CONN_OK);
    EXPECT_EQ(connection.Call<void*>(0, 0u), connection.Object());
    EXPECT_EQ(StandInOpenHandles(), 0u) << "the destructor closed the device";
    // The memory is the caller's to free now; the DLL and this program share the C runtime's heap.
    std::free(object);
}

TEST_F(HostAbiTest, DestroyFpdConnectionObjTakesAConnectionOrNull)
{
    StandInAttach(kSerial);
    IFpdConnection* const object = create();
    ASSERT_EQ((BySlot(object).Call<int, int, const FpdConnParam*, IFpdPacketHandler*>(
                  1, static_cast<int>(params.size()), params.data(), nullptr)),
              CONN_OK);
    destroy(object);
    EXPECT_EQ(StandInOpenHandles(), 0u);
    destroy(nullptr);
}

}  // namespace
