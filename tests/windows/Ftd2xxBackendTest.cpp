// The hardware backend on Windows loads the driver library at run time. Without it, or with a
// library that lacks a D2XX function, the device list fails, Open returns CONN_ERR_ENUM and a line
// names the library. With it, the module runs on it: the stand-in ftd2xx.dll (standin/), loaded
// from the test program's folder as the vendor's would be, plays the driver and the detector.

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "d2xx/ftd2xx/Ftd2xxBackend.h"
#include "standin/StandIn.h"
#include "support/ActiveBackendScope.h"
#include "support/ConnectionFixture.h"
#include "support/TempDir.h"
#include "support/TestFraming.h"

namespace fpdtest {
namespace {

using d2xx::Ftd2xxBackend;
using ::testing::ElementsAre;

constexpr const char* kSerial = "FT4QKZ9A";

// The stand-in's journal, a call a line.
std::vector<std::string> StandInCalls()
{
    std::string text(StandInJournal(nullptr, 0), '\0');
    StandInJournal(text.data(), text.size() + 1);
    std::vector<std::string> calls;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    return calls;
}

// The program's own hardware backend is active throughout, so that the connection closes its
// device through the backend that opened it even when a test ends early.
class HardwareBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StandInReset();
        logDir = fpdtest::FreshTempDir("fpd-hw");
        connection = CreateFpdConnectionObj();
        ASSERT_NE(connection, nullptr);
    }

    void TearDown() override
    {
        DestroyFpdConnectionObj(connection);
        EXPECT_EQ(StandInOpenHandles(), 0u);
        StandInReset();
        std::filesystem::remove_all(logDir);
    }

    int Open(IFpdPacketHandler* handler = nullptr)
    {
        Params params;
        params.Serial(kSerial).LogDir(logDir.string());
        return connection->Open(params.Count(), params.Data(), handler);
    }

    const ActiveBackendScope hardware{d2xx::HardwareBackend()};
    std::filesystem::path logDir;
    IFpdConnection* connection = nullptr;
};

TEST_F(HardwareBackendTest, WithoutTheLibraryOpenFailsOnTheDeviceListAndALineNamesIt)
{
    // Never destroyed, like every backend that was active.
    static Ftd2xxBackend* const missing = new Ftd2xxBackend("fpd-absent-ftd2xx.dll");
    EXPECT_FALSE(missing->IsLoaded());
    EXPECT_EQ(missing->Problem(), "fpd-absent-ftd2xx.dll could not be loaded (error 126)");

    const ActiveBackendScope active(*missing);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Open(), CONN_ERR_ENUM);
    EXPECT_EQ(Open(), CONN_ERR_ENUM);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ConnUSBfifo: fpd-absent-ftd2xx.dll could not be loaded (error 126); no D2XX device can be listed\n")
        << "once";

    DWORD numDevs = 7;
    EXPECT_EQ(missing->CreateDeviceInfoList(&numDevs), FT_OTHER_ERROR);
    EXPECT_EQ(numDevs, 0u);
    FT_HANDLE handle = nullptr;
    EXPECT_EQ(missing->OpenEx(const_cast<char*>(kSerial), FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(missing->Close(reinterpret_cast<FT_HANDLE>(0x10001)), FT_INVALID_HANDLE);
}

TEST_F(HardwareBackendTest, ALibraryWithoutTheD2xxFunctionsIsRefused)
{
    const Ftd2xxBackend notADriver("kernel32.dll");
    EXPECT_FALSE(notADriver.IsLoaded());
    EXPECT_EQ(notADriver.Problem(), "kernel32.dll has no FT_CreateDeviceInfoList");
}

TEST_F(HardwareBackendTest, TheModuleRunsOnTheLoadedDriver)
{
    const auto& driver = static_cast<const Ftd2xxBackend&>(d2xx::HardwareBackend());
    ASSERT_TRUE(driver.IsLoaded()) << driver.Problem();
    EXPECT_EQ(driver.Problem(), "");

    const int device = StandInAttach(kSerial);
    TestHandler handler;
    ASSERT_EQ(Open(&handler), CONN_OK);
    // Every argument crossed the standard-call pointers intact.
    const std::vector<std::string> calls = StandInCalls();
    ASSERT_GE(calls.size(), 12u);
    EXPECT_THAT(std::vector<std::string>(calls.begin(), calls.begin() + 12),
                ElementsAre("FT_CreateDeviceInfoList() = 0", "FT_OpenEx(\"FT4QKZ9A\", 1) = 0",
                            "FT_GetLibraryVersion() = 0", "FT_GetDriverVersion(h1) = 0", "FT_ResetDevice(h1) = 0",
                            "FT_SetBitMode(h1, 0xff, 0x00) = 0", "FT_SetBitMode(h1, 0xff, 0x40) = 0",
                            "FT_SetLatencyTimer(h1, 2) = 0", "FT_SetUSBParameters(h1, 65536, 4096) = 0",
                            "FT_SetFlowControl(h1, 0x0100, 0, 0) = 0", "FT_SetEventNotification(h1, 1, event) = 0",
                            "FT_SetTimeouts(h1, 100, 100) = 0"));

    // The driver signals the module's event, a Win32 event of another module, as bytes arrive.
    const std::vector<uint8_t> stream = MakeStream(0, 200, kMinPacket, 4096);
    ASSERT_EQ(StandInPush(device, stream.data(), stream.size()), stream.size());
    ASSERT_TRUE(WaitFor([&] { return handler.packets == 200; }, std::chrono::seconds(60))) << handler.packets;
    EXPECT_EQ(handler.bytes.load(), stream.size());
    EXPECT_EQ(handler.gaps.load(), 0u);
    EXPECT_EQ(handler.contractBroken.load(), 0u);

    const std::vector<uint8_t> command = {0x55, 0x01, 0x02, 0x03, 0xAA};
    EXPECT_EQ(connection->Send(command.data(), static_cast<int>(command.size())), 5);
    std::vector<uint8_t> written(16);
    written.resize(StandInWritten(device, written.data(), written.size()));
    EXPECT_EQ(written, command);

    StandInUnplug(device);
    ASSERT_TRUE(WaitFor([&] { return handler.States().size() == 1; }, std::chrono::seconds(30)));
    StandInReplug(device);
    ASSERT_TRUE(WaitFor([&] { return handler.States().size() == 2; }, std::chrono::seconds(30)));
    EXPECT_THAT(handler.States(), ElementsAre(std::pair<int32_t, uint32_t>(CONN_STATE_LOST, 0),
                                              std::pair<int32_t, uint32_t>(CONN_STATE_CONNECTED, 0)));
    EXPECT_TRUE(connection->IsConnected());
    connection->Close();  // before `handler` goes
}

}  // namespace
}  // namespace fpdtest
