// An emulated FT232H unplugged under an open handle, and plugged in again.
#include <functional>
#include <future>

#include "../support/HandleCalls.h"
#include "EmulatedBus.h"

namespace emulated {
namespace {

using namespace std::chrono_literals;

class EmulatedUnplug : public EmulatedBus {
protected:
    void SetUp() override {
        chip = &Plug();
        handle = Open("FT4QKZ9A");
        ASSERT_EQ(FT_SetTimeouts(handle, 1000, 1000), FT_OK);
    }
    static bool Dead(FT_HANDLE handle) {
        char serial[16];
        return FT_GetDeviceInfo(handle, nullptr, nullptr, serial, nullptr, nullptr) != FT_OK;
    }

    EmulatedFt232h* chip = nullptr;
    FT_HANDLE handle = nullptr;
};

TEST_F(EmulatedUnplug, TheHandleDiesAndTheDeviceLeavesTheList) {
    const std::vector<uint8_t> before = Pattern(2000);
    chip->Send(before);
    ASSERT_EQ(ReadUpTo(handle, before.size()), before);

    testing::internal::CaptureStderr();
    chip->Unplug();
    EXPECT_TRUE(WaitUntil([&] { return Dead(handle); }));
    // Every call on the handle but FT_Close fails.
    fpdtest::ExpectEveryCallRefused(d2xx::HardwareBackend(), handle, FT_IO_ERROR);
    FT_EEPROM_232H eeprom{};
    eeprom.common.deviceType = FT_DEVICE_232H;
    char serial[16] = {};
    EXPECT_EQ(d2xx::HardwareBackend().EepromRead(handle, &eeprom, sizeof eeprom, nullptr, nullptr, nullptr, serial),
              FT_IO_ERROR);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("FT4QKZ9A: the stream ended: the device is gone"), std::string::npos)
        << said;
    EXPECT_TRUE(List().empty());

    EXPECT_EQ(FT_Close(handle), FT_OK);
    DWORD count = 0;
    EXPECT_EQ(FT_GetQueueStatus(handle, &count), FT_INVALID_HANDLE);
}

TEST_F(EmulatedUnplug, AnUnplugIsNoticedWhileEveryTransferIsHeldBack) {
    chip->Send(Pattern(8 << 20, 12));
    // Nobody reads: the queue fills and no transfer is left in flight to fail.
    ASSERT_TRUE(
        WaitUntil([&] { return chip->InUrbsInFlight().empty(); }, std::chrono::seconds(120)));
    testing::internal::CaptureStderr();
    chip->Unplug();
    // The link monitor's probe would still find the handle alive: the backend must notice soon.
    EXPECT_TRUE(WaitUntil([&] { return Dead(handle); }, std::chrono::seconds(1)))
        << "the unplug went unnoticed for a second";
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("FT4QKZ9A: the stream ended: the device is gone"), std::string::npos)
        << said;
}

// xHCI reports the transfers of a chip pulled off the bus as protocol errors until the hub tells of
// the unplug: more than enough to end a stream for bus errors, which is not what happened.
TEST_F(EmulatedUnplug, AnUnplugThatShowsBusErrorsFirstIsSaidAsAnUnplug) {
    testing::internal::CaptureStderr();
    chip->Unplug(200ms);
    EXPECT_TRUE(WaitUntil([&] { return Dead(handle); }));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("FT4QKZ9A: the stream ended: unplugged"), std::string::npos) << said;
    EXPECT_EQ(said.find("bus errors in a row"), std::string::npos) << said;
}

TEST_F(EmulatedUnplug, TheReturningDeviceOpensAnewAndTheOldHandleStaysDead) {
    chip->Unplug();
    ASSERT_TRUE(WaitUntil([&] { return Dead(handle); }));
    ChipDesc again;
    again.address = 3;  // a new enumeration, a new device number
    EmulatedFt232h& back = Plug(again);

    const std::vector<FT_DEVICE_LIST_INFO_NODE> records = List();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Flags & FT_FLAGS_OPENED, 0u) << "the dead handle does not hold it";
    const FT_HANDLE fresh = Open("FT4QKZ9A");
    ASSERT_EQ(FT_SetTimeouts(fresh, 1000, 1000), FT_OK);
    EXPECT_NE(fresh, handle);
    const std::vector<uint8_t> after = Pattern(3000, 7);
    back.Send(after);
    EXPECT_EQ(ReadUpTo(fresh, after.size()), after);
    EXPECT_TRUE(Dead(handle));
}

TEST_F(EmulatedUnplug, AReadWaitingWithoutTimeOutWakes) {
    const std::pair<const char*, std::function<void()>> endings[] = {
        {"unplug", [&] { chip->Unplug(); }},
        {"close", [&] { EXPECT_EQ(FT_Close(handle), FT_OK); }},
    };
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        ASSERT_EQ(FT_SetTimeouts(handle, 0, 0), FT_OK);
        std::future<FT_STATUS> read = std::async(std::launch::async, [&] {
            uint8_t buffer[100];
            DWORD got = 0;
            return FT_Read(handle, buffer, sizeof buffer, &got);
        });
        EXPECT_EQ(read.wait_for(100ms), std::future_status::timeout) << "it waits for bytes";
        end();
        ASSERT_EQ(read.wait_for(30s), std::future_status::ready);
        EXPECT_EQ(read.get(), FT_IO_ERROR);
        // The next ending gets a fresh chip and handle.
        CloseAndUnplugAll();
        SetUp();
    }
}

}  // namespace
}  // namespace emulated
