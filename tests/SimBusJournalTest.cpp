/*
 * Checks the bus's journal, the record of FT_ calls that other tests compare against. The tests
 * make calls straight through the D2XX functions and compare the journal's text, covering handle
 * numbering, switching recording off and on, Reset and the limit on length. The plain fixture
 * resets the bus but opens no device, so the journal holds only what a test calls itself, and
 * handle numbers start at h1 each time.
 */
#include <string>
#include <vector>

#include "SimBusFixture.h"

using d2xx::sim::Call;
using d2xx::sim::Fn;

namespace {

class SimBusJournal : public SimBusTest {
protected:
    // Attaching a device or switching the journal adds no line here, as only FT_ calls are
    // recorded.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const Call& call : bus.Journal()) lines.push_back(call.ToString());
        return lines;
    }
};

TEST_F(SimBusJournal, RecordsEachCallWithItsInputsAndStatus) {
    bus.Attach({"FT4QKZ9A"});
    DWORD count = 0;
    FT_HANDLE handle = nullptr;
    // Its address serves twice: as the event passed to FT_SetEventNotification, and later as a
    // pointer that was never a handle, which the journal shows as h?.
    int event = 0;
    uint8_t buffer[64] = {};
    FT_CreateDeviceInfoList(&count);
    FT_OpenEx(const_cast<char*>("FT4QKZ9A"), FT_OPEN_BY_SERIAL_NUMBER, &handle);
    // The device is already open, so this answers 3, FT_DEVICE_NOT_OPENED. The calls below still
    // show h1, which means the failed open did not overwrite the handle.
    FT_OpenEx(const_cast<char*>("FT4QKZ9A"), FT_OPEN_BY_SERIAL_NUMBER, &handle);
    FT_ResetDevice(handle);
    FT_SetBitMode(handle, 0xff, FT_BITMODE_RESET);
    FT_SetBitMode(handle, 0xff, FT_BITMODE_SYNC_FIFO);
    FT_SetLatencyTimer(handle, 2);
    FT_SetUSBParameters(handle, 65536, 4096);
    // The two flow characters are journaled in decimal, so 0x11 and 0x13 appear as 17 and 19,
    // while the mode stays in hex.
    FT_SetFlowControl(handle, FT_FLOW_RTS_CTS, 0x11, 0x13);
    FT_SetEventNotification(handle, FT_EVENT_RXCHAR, &event);
    FT_SetEventNotification(handle, 0, nullptr);
    FT_SetTimeouts(handle, 5, 500);
    // Nothing is queued, so the read runs into the 5 ms time-out set above and still answers
    // FT_OK. The journal shows the 64 bytes asked for, not the number received.
    FT_Read(handle, buffer, 64, &count);
    FT_Write(handle, buffer, 3, &count);
    FT_GetQueueStatus(handle, &count);
    FT_Close(handle);
    // A closed handle keeps its number in the journal: the line reads h1 with status 1,
    // FT_INVALID_HANDLE, rather than h?.
    FT_GetQueueStatus(handle, &count);
    FT_Close(nullptr);
    FT_Close(&event);
    FT_GetLibraryVersion(&count);
    // For opening by location the pointer argument carries the number itself, so the journal
    // prints 0x2131 instead of quoting a string. No device sits there, hence status 2.
    FT_OpenEx(reinterpret_cast<void*>(uintptr_t{0x2131}), FT_OPEN_BY_LOCATION, &handle);
    FT_OpenEx(nullptr, FT_OPEN_BY_DESCRIPTION, &handle);

    const std::vector<std::string> expected = {
        "FT_CreateDeviceInfoList() = 0",
        "FT_OpenEx(\"FT4QKZ9A\", 1) = 0",
        "FT_OpenEx(\"FT4QKZ9A\", 1) = 3",
        "FT_ResetDevice(h1) = 0",
        "FT_SetBitMode(h1, 0xff, 0x00) = 0",
        "FT_SetBitMode(h1, 0xff, 0x40) = 0",
        "FT_SetLatencyTimer(h1, 2) = 0",
        "FT_SetUSBParameters(h1, 65536, 4096) = 0",
        "FT_SetFlowControl(h1, 0x0100, 17, 19) = 0",
        "FT_SetEventNotification(h1, 1, event) = 0",
        "FT_SetEventNotification(h1, 0, null) = 0",
        "FT_SetTimeouts(h1, 5, 500) = 0",
        "FT_Read(h1, 64) = 0",
        "FT_Write(h1, 3) = 0",
        "FT_GetQueueStatus(h1) = 0",
        "FT_Close(h1) = 0",
        "FT_GetQueueStatus(h1) = 1",
        "FT_Close(null) = 1",
        "FT_Close(h?) = 1",
        "FT_GetLibraryVersion() = 0",
        "FT_OpenEx(0x2131, 4) = 2",
        "FT_OpenEx(null, 2) = 6",
    };
    EXPECT_EQ(Lines(), expected);

    bus.ClearJournal();
    EXPECT_TRUE(bus.Journal().empty());
}

TEST_F(SimBusJournal, NumbersHandlesFromOneAfterReset) {
    bus.Attach({"A"});
    bus.Attach({"B"});
    const FT_HANDLE stale = Open("A");
    const FT_HANDLE b = Open("B");
    EXPECT_EQ(FT_Close(b), FT_OK);
    // Reset empties the journal and restarts the numbering, so C becomes h1 although A had that
    // number before. Both older handles now print as h?.
    bus.Reset();
    bus.Attach({"C"});
    const FT_HANDLE c = Open("C");
    DWORD queued = 0;
    FT_GetQueueStatus(c, &queued);
    FT_GetQueueStatus(b, &queued);
    // A handle left open across Reset can still be closed with FT_OK, whereas b, closed before the
    // Reset, answered 1 above.
    EXPECT_EQ(FT_Close(stale), FT_OK);
    EXPECT_EQ(FT_Close(c), FT_OK);
    const std::vector<std::string> expected = {
        "FT_OpenEx(\"C\", 1) = 0", "FT_GetQueueStatus(h1) = 0", "FT_GetQueueStatus(h?) = 1",
        "FT_Close(h?) = 0",        "FT_Close(h1) = 0",
    };
    EXPECT_EQ(Lines(), expected);
}

TEST_F(SimBusJournal, RecordsNothingWhileOffAndResumesWhenOnOrAfterReset) {
    DWORD version = 0;
    FT_GetLibraryVersion(&version);
    bus.SetJournaling(false);
    FT_Close(nullptr);
    EXPECT_EQ(Lines(), std::vector<std::string>{"FT_GetLibraryVersion() = 0"}) << "recorded while off";

    bus.SetJournaling(true);
    FT_Close(nullptr);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"FT_GetLibraryVersion() = 0", "FT_Close(null) = 1"}));

    bus.SetJournaling(false);
    // Reset both drops the earlier lines and turns recording back on, so the next call is the only
    // entry.
    bus.Reset();
    FT_Close(nullptr);
    EXPECT_EQ(Lines(), std::vector<std::string>{"FT_Close(null) = 1"}) << "Reset left journaling off";
}

// The transfers format their inputs only while the journal records: once it is on again, they
// show them as before.
TEST_F(SimBusJournal, TransfersShowTheirInputsOnceJournalingResumes) {
    bus.Attach({"FT4QKZ9A"});
    FT_HANDLE handle = nullptr;
    FT_OpenEx(const_cast<char*>("FT4QKZ9A"), FT_OPEN_BY_SERIAL_NUMBER, &handle);
    // The device's queue stays empty, so each 8-byte read below waits for its time-out; 1 ms keeps
    // that short.
    FT_SetTimeouts(handle, 1, 1);
    uint8_t buffer[8] = {};
    DWORD count = 0;
    bus.SetJournaling(false);
    // Drops the opening and time-out calls recorded so far, so that an empty journal below proves
    // the three transfers left no line.
    bus.ClearJournal();
    FT_GetQueueStatus(handle, &count);
    FT_Read(handle, buffer, 8, &count);
    FT_Write(handle, buffer, 2, &count);
    EXPECT_TRUE(Lines().empty()) << "recorded while off";

    bus.SetJournaling(true);
    FT_GetQueueStatus(handle, &count);
    FT_Read(handle, buffer, 8, &count);
    FT_Write(handle, buffer, 2, &count);
    FT_ResetDevice(handle);
    const std::vector<std::string> expected = {
        "FT_GetQueueStatus(h1) = 0", "FT_Read(h1, 8) = 0", "FT_Write(h1, 2) = 0", "FT_ResetDevice(h1) = 0"};
    EXPECT_EQ(Lines(), expected);
    FT_Close(handle);
}

TEST_F(SimBusJournal, KeepsTheLatestHundredThousandCalls) {
    // This call is the oldest entry. With it, the 100,000 in the loop and the last one, 100,002
    // calls are made, so the two oldest must go: this one and the loop's first.
    FT_Close(nullptr);
    DWORD version = 0;
    for (int i = 0; i < 100'000; ++i) FT_GetLibraryVersion(&version);
    FT_GetDeviceInfoList(nullptr, nullptr);
    const std::vector<Call> journal = bus.Journal();
    ASSERT_EQ(journal.size(), 100'000u);
    // Were the FT_Close still held, it would be in front.
    EXPECT_EQ(journal.front().fn, Fn::GetLibraryVersion);
    EXPECT_EQ(journal.back().ToString(), "FT_GetDeviceInfoList() = 6");
}

}  // namespace
