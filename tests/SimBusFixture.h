#pragma once
// A fresh simulated bus behind the D2XX functions for each test.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "d2xx/sim/SimBus.h"

class SimBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus.Reset();
        bus.Activate();
    }

    // Opens by serial number; null (and a test failure) when that fails.
    static FT_HANDLE Open(const char* serial) {
        FT_HANDLE handle = nullptr;
        EXPECT_EQ(FT_OpenEx(const_cast<char*>(serial), FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_OK)
            << serial;
        return handle;
    }

    // Polls `condition` until it holds or a generous deadline passes.
    static bool Eventually(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    d2xx::sim::SimBus& bus = d2xx::sim::SimBus::Instance();
};

// The bus with one FT232H attached and opened.
class SimBusWithDevice : public SimBusTest {
protected:
    void SetUp() override {
        SimBusTest::SetUp();
        device = bus.Attach({"FT4QKZ9A"});
        handle = Open("FT4QKZ9A");
    }
    void TearDown() override { EXPECT_EQ(FT_Close(handle), FT_OK); }

    std::optional<d2xx::sim::SimDevice> device;
    FT_HANDLE handle = nullptr;
};
