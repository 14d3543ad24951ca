// Listing the attached FT232H detectors into the caller's array.

#include <gmock/gmock.h>

#include <thread>

#include "os/NamedMutex.h"
#include "support/ConnectionFixture.h"

namespace fpdtest {
namespace {

// Devices are attached to the simulated bus, then EnumDevices is called and its return code, count
// and array bytes are checked. The count goes in as the array's capacity and comes back as the
// number of entries filled. Where log lines matter, CreateLog must run before the call, and
// LinesAfterClose then cuts off what that Open wrote. The last test holds the module's named mutex
// from other threads, before and after the call.
class EnumDevicesTest : public ConnectionFixture {
protected:
    void Attach(const std::string& serial, FT_DEVICE type = FT_DEVICE_232H)
    {
        d2xx::sim::DeviceDesc desc;
        desc.serialNumber = serial;
        desc.type = type;
        bus().Attach(desc);
    }

    // Gives the connection a log, so that the lines can be checked.
    void CreateLog()
    {
        // No test attaches a device with this serial number, so no connection results; the return
        // value is ignored because only the log is wanted.
        Params params = Standard("NOSUCHDEVICE");
        Open(params);
    }

    std::vector<std::string> LinesAfterClose() const
    {
        std::vector<std::string> texts = LogTexts();
        // The search runs backwards, and base() of a reverse iterator points one past the match,
        // so the result begins right after the last "Close()". Without such a line it is the whole
        // log.
        const auto close = std::find(texts.rbegin(), texts.rend(), "Close()");
        return std::vector<std::string>(close.base(), texts.end());
    }

    std::vector<FpdDeviceEntry> Entries(std::size_t n)
    {
        std::vector<FpdDeviceEntry> entries(n);
        std::memset(entries.data(), 0xCC, n * sizeof(FpdDeviceEntry));
        return entries;
    }
};

TEST_F(EnumDevicesTest, ListsFT232HDetectorsUpToTheCapacity)
{
    Attach("FTAAAAAA");
    Attach("FTBBBBBB");
    Attach("FTCCCCCC");
    CreateLog();
    std::vector<FpdDeviceEntry> entries = Entries(2);
    // The array has room for two but the call is told of one, so the second entry must keep its
    // marks. The log still names all three devices.
    int32_t count = 1;
    EXPECT_EQ(connection->EnumDevices(entries.data(), &count), CONN_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(entries[0].nKind, FPD_DEVICE_KIND_USB_FIFO);
    EXPECT_STREQ(entries[0].szSerialNumber, "FTAAAAAA");
    EXPECT_THAT(LinesAfterClose(), ::testing::ElementsAre("Number of devices is  3", " SerialNumber = FTAAAAAA",
                                                          " SerialNumber = FTBBBBBB", " SerialNumber = FTCCCCCC"));

    // Every other byte of the caller's array is as it was.
    const auto* raw = reinterpret_cast<const uint8_t*>(entries.data());
    for (std::size_t i = 0; i < entries.size() * sizeof(FpdDeviceEntry); ++i) {
        const bool written = i < 4 || (i >= 12 && i < 28);  // nKind and szSerialNumber of the first entry
        if (!written) {
            EXPECT_EQ(raw[i], 0xCC) << "byte " << i;
        }
    }

    // With room to spare, the count drops from the capacity, 5, to the three devices found.
    count = 5;
    EXPECT_EQ(connection->EnumDevices(Entries(5).data(), &count), CONN_OK);
    EXPECT_EQ(count, 3);
}

TEST_F(EnumDevicesTest, SkipsOtherTypesAndEmptySerialNumbers)
{
    Attach("FT2232H1", FT_DEVICE_2232H);
    Attach("FT232R01", FT_DEVICE_232R);
    // This one has the default FT232H type, so only its empty serial number keeps it off the list.
    Attach("");
    CreateLog();
    std::vector<FpdDeviceEntry> entries = Entries(4);
    int32_t count = 4;
    EXPECT_EQ(connection->EnumDevices(entries.data(), &count), CONN_OK);
    EXPECT_EQ(count, 0);
    EXPECT_THAT(LinesAfterClose(), ::testing::ElementsAre("Number of devices is  3", " SerialNumber = FT2232H1",
                                                          " SerialNumber = FT232R01", " SerialNumber = "));
}

TEST_F(EnumDevicesTest, BadArgumentsAndNoDevices)
{
    std::vector<FpdDeviceEntry> entries = Entries(1);
    int32_t count = 3;
    EXPECT_EQ(connection->EnumDevices(nullptr, &count), CONN_ERR_PARAM);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(connection->EnumDevices(entries.data(), nullptr), CONN_ERR_PARAM);
    // Unlike the null array above, which leaves the count at 3, a capacity below 1 is refused and
    // the count set to 0.
    for (const int32_t capacity : {0, -5}) {
        count = capacity;
        EXPECT_EQ(connection->EnumDevices(entries.data(), &count), CONN_ERR_PARAM);
        EXPECT_EQ(count, 0);
    }
    count = 1;
    EXPECT_EQ(connection->EnumDevices(entries.data(), &count), CONN_OK);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(std::filesystem::exists(LogFile())) << "before Open nothing is logged";

    bus().InjectFault(d2xx::sim::Fn::CreateDeviceInfoList, d2xx::sim::Fault{FT_IO_ERROR, {}});
    count = 1;
    EXPECT_EQ(connection->EnumDevices(entries.data(), &count), CONN_ERR_ENUM);
    EXPECT_EQ(count, 0);
    // A failure here is not reported as an error: the result is CONN_OK with nothing listed. The
    // device attached next matters, since an empty bus would give a count of 0 anyway.
    bus().InjectFault(d2xx::sim::Fn::GetDeviceInfoList, d2xx::sim::Fault{FT_IO_ERROR, {}});
    Attach("FTAAAAAA");
    count = 1;
    EXPECT_EQ(connection->EnumDevices(entries.data(), &count), CONN_OK);
    EXPECT_EQ(count, 0);
}

TEST_F(EnumDevicesTest, AnAbandonedMutexCountsAsObtainedAndIsReleased)
{
    Attach("FTAAAAAA");
    std::thread([] {
        os::NamedMutex mutex("Conn_USB_Fifo");
        ASSERT_NE(mutex.Wait(), os::WaitResult::Failed);
        // Ends while it owns the mutex.
    }).join();
    std::vector<FpdDeviceEntry> entries = Entries(1);
    int32_t count = 1;
    EXPECT_EQ(connection->EnumDevices(entries.data(), &count), CONN_OK);
    EXPECT_EQ(count, 1);
    // Not left owned: another thread obtains it at once.
    std::thread([] {
        os::NamedMutex mutex("Conn_USB_Fifo");
        // The thread that called EnumDevices is still alive, so a mutex it had kept would time out
        // here after 2 seconds rather than show as abandoned.
        const os::WaitResult result = mutex.Wait(2000);
        EXPECT_TRUE(result == os::WaitResult::Obtained || result == os::WaitResult::Abandoned);
        mutex.Release();
    }).join();
}

}  // namespace
}  // namespace fpdtest
