// Opening an emulated FT232H and configuring it: what reaches the chip, and when.
#include <ftdi.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include "../libftdi/PrintedVersion.h"
#include "EmulatedBus.h"
#include "os/ThreadPriority.h"

namespace emulated {
namespace {

constexpr uint8_t kVendorOut = 0x40;
constexpr uint16_t kInterfaceA = 1;

class EmulatedSettings : public EmulatedBus {
protected:
    void SetUp() override {
        // Silent when idle, so that no status packet brings a URB back while they are counted.
        ChipDesc quiet;
        quiet.idleStatus = false;
        chip = &Plug(quiet);
        handle = Open("FT4QKZ9A");
        atOpen = chip->VendorRequests().size();
    }
    // The vendor requests since the open.
    std::vector<ControlRequest> Since() const {
        const std::vector<ControlRequest> all = chip->VendorRequests();
        return {all.begin() + static_cast<std::ptrdiff_t>(atOpen), all.end()};
    }

    EmulatedFt232h* chip = nullptr;
    FT_HANDLE handle = nullptr;
    std::size_t atOpen = 0;
};

TEST_F(EmulatedSettings, TransfersWaitOnTheChipFromTheOpenOn) {
    // libftdi's streaming figures: 256 transfers of 8 packets.
    EXPECT_EQ(chip->InUrbsInFlight(), std::vector<int>(256, 4096));
    // The open resets the chip; nothing else touched it since.
    ASSERT_GE(atOpen, 1u);
    EXPECT_EQ(chip->VendorRequests()[0],
              (ControlRequest{kVendorOut, SIO_RESET_REQUEST, 0, kInterfaceA}));
}

TEST_F(EmulatedSettings, TheModulesSequenceReachesTheChip) {
    EXPECT_EQ(FT_ResetDevice(handle), FT_OK);
    EXPECT_EQ(FT_SetBitMode(handle, 0xFF, FT_BITMODE_RESET), FT_OK);
    EXPECT_EQ(FT_SetBitMode(handle, 0xFF, FT_BITMODE_SYNC_FIFO), FT_OK);
    EXPECT_EQ(FT_SetLatencyTimer(handle, 2), FT_OK);
    EXPECT_EQ(FT_SetUSBParameters(handle, 65536, 4096), FT_OK);
    EXPECT_EQ(FT_SetFlowControl(handle, FT_FLOW_RTS_CTS, 0, 0), FT_OK);
    EXPECT_EQ(FT_SetTimeouts(handle, 100, 100), FT_OK);
    const std::vector<ControlRequest> expected = {
        {kVendorOut, SIO_RESET_REQUEST, 0, kInterfaceA},
        {kVendorOut, SIO_SET_BITMODE_REQUEST, 0x00FF, kInterfaceA},
        {kVendorOut, SIO_SET_BITMODE_REQUEST, 0x40FF, kInterfaceA},
        {kVendorOut, SIO_SET_LATENCY_TIMER_REQUEST, 2, kInterfaceA},
        {kVendorOut, SIO_SET_FLOW_CTRL_REQUEST, 0, 0x0100 | kInterfaceA},
    };
    EXPECT_EQ(Since(), expected);
}

TEST_F(EmulatedSettings, FlowControlModes) {
    struct Case {
        USHORT mode;
        ControlRequest request;
    };
    const Case cases[] = {
        {FT_FLOW_NONE, {kVendorOut, SIO_SET_FLOW_CTRL_REQUEST, 0, kInterfaceA}},
        {FT_FLOW_RTS_CTS, {kVendorOut, SIO_SET_FLOW_CTRL_REQUEST, 0, 0x0100 | kInterfaceA}},
        {FT_FLOW_DTR_DSR, {kVendorOut, SIO_SET_FLOW_CTRL_REQUEST, 0, 0x0200 | kInterfaceA}},
        {FT_FLOW_XON_XOFF, {kVendorOut, SIO_SET_FLOW_CTRL_REQUEST, 0x1311, 0x0400 | kInterfaceA}},
    };
    for (const Case& c : cases) {
        atOpen = chip->VendorRequests().size();
        EXPECT_EQ(FT_SetFlowControl(handle, c.mode, 0x11, 0x13), FT_OK);
        EXPECT_EQ(Since(), std::vector<ControlRequest>{c.request}) << "mode " << c.mode;
    }
}

TEST_F(EmulatedSettings, ValuesOutOfRangeAreRefusedBeforeTheChip) {
    EXPECT_EQ(FT_SetLatencyTimer(handle, 0), FT_INVALID_PARAMETER);
    EXPECT_EQ(FT_SetLatencyTimer(handle, 1), FT_INVALID_PARAMETER);
    EXPECT_EQ(FT_SetFlowControl(handle, 0x0800, 0, 0), FT_INVALID_PARAMETER);
    const std::pair<ULONG, ULONG> sizes[] = {
        {0, 4096}, {100, 4096}, {65600, 4096}, {4096, 63}, {4096, 0}};
    for (const auto& [in, out] : sizes) {
        EXPECT_EQ(FT_SetUSBParameters(handle, in, out), FT_INVALID_PARAMETER) << in << ", " << out;
    }
    EXPECT_TRUE(Since().empty());
    EXPECT_EQ(chip->InUrbsInFlight(), std::vector<int>(256, 4096));
}

TEST_F(EmulatedSettings, TransfersTakeTheSizeAskedFor) {
    // 64 KiB, not libftdi's 16 KiB cap on reads; the bytes in flight stay near 1 MiB.
    ASSERT_EQ(FT_SetUSBParameters(handle, 65536, 4096), FT_OK);
    // Transfers change size as they come back, and only the chip's packets bring them back.
    chip->SendStatusOnly(256);
    EXPECT_TRUE(WaitUntil([&] { return chip->InUrbsInFlight() == std::vector<int>(16, 65536); }))
        << testing::PrintToString(chip->InUrbsInFlight()) << " in flight";
    DWORD queued = 1;
    EXPECT_EQ(FT_GetQueueStatus(handle, &queued), FT_OK);
    EXPECT_EQ(queued, 0u) << "status bytes are not data";
}

TEST_F(EmulatedSettings, TheReaderRunsAtTheReceiveWorkersLevel) {
    // Raising a thread's level needs a privilege; without it the reader stays at the default.
    const bool privileged = std::async(std::launch::async, [] {
                                return os::SetThreadPriority(os::CurrentThreadId(), 1);
                            }).get();
    // The reader names itself and sets its level once it runs, which may be after the open.
    const auto reader = [] {
        std::optional<os::ThreadId> found;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            if (name == "fpd-usb-reader") found = std::stoi(task.path().filename().string());
        }
        return found;
    };
    const int expected = privileged ? 1 : 0;
    EXPECT_TRUE(WaitUntil([&] {
        const std::optional<os::ThreadId> thread = reader();
        return thread && os::GetThreadPriority(*thread) == expected;
    })) << (reader() ? "the reader runs at " + std::to_string(os::GetThreadPriority(*reader()))
                     : std::string("no reader thread"));
}

// Without the privilege the reader cannot raise its level, and the log says so, once a process.
TEST_F(EmulatedSettings, AReaderWithoutThePrivilegeSaysSoOnce) {
    CloseAndUnplugAll();
    EmulatedFt232h& plugged = Plug();  // with status packets, which show the reader at work
    std::string said;
    bool refused = false;
    // Capabilities are a thread's own, and the threads it starts inherit them: the opening
    // thread's reader lacks CAP_SYS_NICE as it does.
    std::thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct caps[2]{};
        ASSERT_EQ(syscall(SYS_capget, &header, caps), 0);
        caps[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
        ASSERT_EQ(syscall(SYS_capset, &header, caps), 0);
        refused = !os::SetThreadPriority(os::CurrentThreadId(), 1);
        os::SetThreadPriority(os::CurrentThreadId(), 0);
        testing::internal::CaptureStderr();
        for (int open = 0; open < 2; ++open) {
            const uint64_t before = plugged.StatusPacketsSent();
            const FT_HANDLE handle = Open("FT4QKZ9A");
            // A status packet taken shows the reader handling events, past setting its level.
            EXPECT_TRUE(WaitUntil([&] { return plugged.StatusPacketsSent() > before; }));
            EXPECT_EQ(FT_Close(handle), FT_OK);
        }
        said = testing::internal::GetCapturedStderr();
    }).join();
    if (!refused) GTEST_SKIP() << "the nice limit lets every thread raise its level";
    const std::string line = "the USB reader threads run at the default priority: nice -1 needs "
                             "CAP_SYS_NICE";
    const std::size_t at = said.find(line);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(line, at + 1), std::string::npos) << "said once: " << said;
}

TEST_F(EmulatedSettings, VersionsAndDeviceInfo) {
    // The versions pkg-config found when the build was configured.
    DWORD version = 0;
    ASSERT_EQ(FT_GetLibraryVersion(&version), FT_OK);
    EXPECT_THAT(libftdi_test::PrintedVersion(version), libftdi_test::ReadsAs(FPD_LIBFTDI_VERSION));
    ASSERT_EQ(FT_GetDriverVersion(handle, &version), FT_OK);
    EXPECT_THAT(libftdi_test::PrintedVersion(version), libftdi_test::ReadsAs(FPD_LIBUSB_VERSION));

    FT_DEVICE type = FT_DEVICE_UNKNOWN;
    DWORD id = 0;
    char serial[16] = "x";
    char description[64] = "x";
    ASSERT_EQ(FT_GetDeviceInfo(handle, &type, &id, serial, description, nullptr), FT_OK);
    EXPECT_EQ(type, FT_DEVICE_232H);
    EXPECT_EQ(id, 0x04036014u);
    EXPECT_STREQ(serial, "FT4QKZ9A");
    EXPECT_STREQ(description, "Single RS232-HS");
    EXPECT_EQ(FT_GetDeviceInfo(handle, nullptr, nullptr, nullptr, nullptr, nullptr), FT_OK);
}

}  // namespace
}  // namespace emulated
