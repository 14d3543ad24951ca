#pragma once
// What the emulated-bus tests share: a test bed of their own with the chips a test plugs in, the
// D2XX calls the tests repeat, and waiting for what the backend does on its own threads.

#include <gtest/gtest.h>

#include <chrono>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "EmulatedFt232h.h"
#include "d2xx/D2xx.h"

namespace emulated {

// Polls `condition` until it holds or `limit` passes; whether it holds.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Bytes whose order shows: a dropped, doubled or moved byte changes all that follows.
std::vector<uint8_t> Pattern(std::size_t size, unsigned seed = 0);

class EmulatedBus : public testing::Test {
protected:
    // Closes what a test left open, before its chips go.
    void TearDown() override;
    // The same in the middle of a test, which then starts over on an empty bus.
    void CloseAndUnplugAll();

    EmulatedFt232h& Plug(ChipDesc desc = {});
    FT_HANDLE Open(const std::string& serial);  // expects success
    std::vector<FT_DEVICE_LIST_INFO_NODE> List();
    // Reads until `size` bytes came or a read brought none within the handle's read time-out.
    std::vector<uint8_t> ReadUpTo(FT_HANDLE handle, std::size_t size);

    UsbTestbed testbed;  // outlives the chips
    std::list<EmulatedFt232h> chips;
    std::vector<FT_HANDLE> opened;
};

}  // namespace emulated
