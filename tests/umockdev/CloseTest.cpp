// FT_Close while other threads are inside calls on the handle.
#include <chrono>
#include <future>

#include <gmock/gmock.h>

#include "EmulatedBus.h"

namespace emulated {
namespace {

using namespace std::chrono_literals;
using EmulatedClose = EmulatedBus;

// The module's workers may be inside a read or a write when it closes; the device must be free
// for the next open (of this process or another) once FT_Close returns.
TEST_F(EmulatedClose, EndsTheCallsInProgressAndReturnsOnceTheInterfaceIsReleased) {
    EmulatedFt232h& chip = Plug();
    const FT_HANDLE handle = Open("FT4QKZ9A");
    ASSERT_EQ(FT_SetTimeouts(handle, 0, 0), FT_OK);  // no limit: only the close ends them
    chip.SetWriteRoom(0);                            // the detector holds the FIFO off
    ASSERT_TRUE(chip.InterfaceClaimed());
    std::future<FT_STATUS> read = std::async(std::launch::async, [&] {
        uint8_t buffer[100];
        DWORD got = 0;
        return FT_Read(handle, buffer, sizeof buffer, &got);
    });
    std::future<FT_STATUS> write = std::async(std::launch::async, [&] {
        std::vector<uint8_t> block = Pattern(1000);
        DWORD put = 0;
        return FT_Write(handle, block.data(), static_cast<DWORD>(block.size()), &put);
    });
    ASSERT_TRUE(WaitUntil([&] { return !chip.TakeOutUrbSizes().empty(); })) << "the write is out";
    EXPECT_EQ(read.wait_for(100ms), std::future_status::timeout) << "the read waits for bytes";

    ASSERT_EQ(FT_Close(handle), FT_OK);
    const bool released = !chip.InterfaceClaimed();
    const bool readEnded = read.wait_for(0s) == std::future_status::ready;
    const bool writeEnded = write.wait_for(0s) == std::future_status::ready;
    chip.Unplug();  // so that a call the close left waiting ends, and the test with it
    EXPECT_TRUE(released) << "FT_Close returned with the interface still claimed";
    EXPECT_TRUE(readEnded) << "FT_Close returned before the read";
    EXPECT_TRUE(writeEnded) << "FT_Close returned before the write";
    for (std::future<FT_STATUS>* call : {&read, &write}) {
        EXPECT_THAT(call->get(), testing::AnyOf(FT_IO_ERROR, FT_INVALID_HANDLE));
    }
    DWORD queued = 0;
    EXPECT_EQ(FT_GetQueueStatus(handle, &queued), FT_INVALID_HANDLE);
}

}  // namespace
}  // namespace emulated
