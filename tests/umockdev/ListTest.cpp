// Listing the emulated bus, and opening what it lists.
#include <sys/fsuid.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "../support/TempDir.h"
#include "EmulatedBus.h"
#include "d2xx/Diagnostics.h"
#include "d2xx/libftdi/UdevState.h"

namespace emulated {
namespace {

using EmulatedList = EmulatedBus;

// Matches the serial number exactly and returns the first hit, or null when no record has it. The
// pointer points into `records`, so it is good only while the caller's vector lives unchanged.
const FT_DEVICE_LIST_INFO_NODE* Find(const std::vector<FT_DEVICE_LIST_INFO_NODE>& records,
                                     const std::string& serial) {
    for (const FT_DEVICE_LIST_INFO_NODE& record : records) {
        if (serial == record.SerialNumber) return &record;
    }
    return nullptr;
}

TEST_F(EmulatedList, AnEmptyBusListsNothing) {
    EXPECT_TRUE(List().empty());
    FT_HANDLE handle = nullptr;
    char serial[] = "FT4QKZ9A";
    EXPECT_EQ(FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(handle, nullptr);
}

TEST_F(EmulatedList, ListsEveryFtdiChipWithItsFacts) {
    struct Case {
        ChipDesc chip;
        FT_DEVICE type;
        // Vendor ID in the upper 16 bits, product ID in the lower: 0x0403 and 0x6014 give
        // 0x04036014.
        DWORD id;
        // Follows the place on the bus, not the device number: on bus 1, ports 1, 2 and 3 give
        // 0x11, 0x12 and 0x13, while the addresses are 2, 3 and 4.
        DWORD locId;
        ULONG flags;
    };
    Case cases[] = {
        {{"FT4QKZ9A", "Single RS232-HS", 0x0403, 0x6014, 0x0900, 1, 2},
         FT_DEVICE_232H,
         0x04036014,
         0x11,
         FT_FLAGS_HISPEED},
        {{"FT2232HA", "Dual RS232-HS", 0x0403, 0x6010, 0x0700, 2, 3},
         FT_DEVICE_2232H,
         0x04036010,
         0x12,
         FT_FLAGS_HISPEED},
        {{"A10KZP4R", "FT232R USB UART", 0x0403, 0x6001, 0x0600, 3, 4},
         FT_DEVICE_232R,
         0x04036001,
         0x13,
         0},
    };
    // The initializers above stop at the address, so the speed is set here. At full speed
    // FT_FLAGS_HISPEED must be missing, hence the expected flags of 0.
    cases[2].chip.highSpeed = false;
    for (const Case& c : cases) Plug(c.chip);
    Plug({"NOTFTDI1", "Some hub", 0x1d6b, 0x0002, 0x0100, 4, 5});  // not FTDI: not listed

    const std::vector<FT_DEVICE_LIST_INFO_NODE> records = List();
    // The plugged hub would make this four. Records are then looked up by serial number, so the
    // test doesn't depend on the order of the list.
    EXPECT_EQ(records.size(), std::size(cases));
    for (const Case& c : cases) {
        const FT_DEVICE_LIST_INFO_NODE* record = Find(records, c.chip.serial);
        ASSERT_NE(record, nullptr) << c.chip.serial;
        EXPECT_EQ(record->Type, c.type) << c.chip.serial;
        EXPECT_EQ(record->ID, c.id) << c.chip.serial;
        EXPECT_EQ(record->LocId, c.locId) << c.chip.serial;
        EXPECT_EQ(record->Flags, c.flags) << c.chip.serial;
        EXPECT_STREQ(record->Description, c.chip.description.c_str());
        EXPECT_EQ(record->ftHandle, nullptr);
    }
}

TEST_F(EmulatedList, StringsThatUsbfsRefusesComeFromSysfsOrStayEmpty) {
    ChipDesc fromSysfs{"FTSYSFS1", "Single RS232-HS"};
    fromSysfs.stringsOverUsb = false;
    // Needs a port and address of its own, since `fromSysfs` keeps the defaults, port 1 and
    // address 2.
    ChipDesc unreadable{"FTHIDDEN", "Single RS232-HS", 0x0403, 0x6014, 0x0900, 2, 3};
    unreadable.stringsOverUsb = false;
    unreadable.stringsInSysfs = false;
    Plug(fromSysfs);
    Plug(unreadable);

    const std::vector<FT_DEVICE_LIST_INFO_NODE> records = List();
    ASSERT_EQ(records.size(), 2u);
    ASSERT_NE(Find(records, "FTSYSFS1"), nullptr);
    EXPECT_STREQ(Find(records, "FTSYSFS1")->Description, "Single RS232-HS");
    const FT_DEVICE_LIST_INFO_NODE* hidden = Find(records, "");
    ASSERT_NE(hidden, nullptr) << "listed, without strings";
    EXPECT_STREQ(hidden->Description, "");
    EXPECT_EQ(hidden->Type, FT_DEVICE_232H);
    // Type and location don't depend on the strings: port 2 still gives 0x12.
    EXPECT_EQ(hidden->LocId, 0x12u);
    // Opening needs no string descriptor, only the serial number the list knows.
    Open("FTSYSFS1");
}

TEST_F(EmulatedList, AnOpenDeviceIsListedWithItsHandle) {
    Plug();
    const FT_HANDLE handle = Open("FT4QKZ9A");
    std::vector<FT_DEVICE_LIST_INFO_NODE> records = List();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Flags, FT_FLAGS_OPENED | FT_FLAGS_HISPEED);
    EXPECT_EQ(records[0].ftHandle, handle);
    EXPECT_STREQ(records[0].SerialNumber, "FT4QKZ9A");

    // The same chip is listed again after the close: the opened flag and the handle must go, while
    // the speed flag, a fact of the chip, stays.
    ASSERT_EQ(FT_Close(handle), FT_OK);
    records = List();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Flags, FT_FLAGS_HISPEED);
    EXPECT_EQ(records[0].ftHandle, nullptr);
}

TEST_F(EmulatedList, OpensByDescriptionAndLocationToo) {
    Plug();
    FT_HANDLE handle = nullptr;
    char description[] = "Single RS232-HS";
    ASSERT_EQ(FT_OpenEx(description, FT_OPEN_BY_DESCRIPTION, &handle), FT_OK);
    // Each close has to come before the next open, because a chip this process already holds is
    // refused.
    EXPECT_EQ(FT_Close(handle), FT_OK);
    // The location is passed as the pointer's own value, not as the address of a variable holding
    // it.
    ASSERT_EQ(FT_OpenEx(reinterpret_cast<void*>(0x11), FT_OPEN_BY_LOCATION, &handle), FT_OK);
    EXPECT_EQ(FT_Close(handle), FT_OK);
    // 0x12 would be port 2, where nothing is plugged in.
    EXPECT_EQ(FT_OpenEx(reinterpret_cast<void*>(0x12), FT_OPEN_BY_LOCATION, &handle),
              FT_DEVICE_NOT_FOUND);
}

TEST_F(EmulatedList, AnOpenThatFailsSaysWhy) {
    struct Case {
        const char* name;
        // Puts the plugged chip into the state that the open under test then meets.
        std::function<void(EmulatedFt232h& chip)> prepare;
        FT_STATUS status;
        const char* said;  // in the backend's line on stderr
    };
    const Case cases[] = {
        {"claimed by another program", [](EmulatedFt232h& chip) { chip.SetClaimedElsewhere(true); },
         FT_DEVICE_NOT_OPENED, "cannot open FT4QKZ9A: it is busy: another program has it open"},
        {"kernel driver that stays",
         [](EmulatedFt232h& chip) { chip.SetKernelDriver(true, false); }, FT_DEVICE_NOT_OPENED,
         "kernel driver (ftdi_sio)"},
        {"open in this process", [this](EmulatedFt232h&) { Open("FT4QKZ9A"); },
         FT_DEVICE_NOT_OPENED, "cannot open FT4QKZ9A: this process has it open already"},
        {"kernel driver that lets go",
         [](EmulatedFt232h& chip) { chip.SetKernelDriver(true, true); }, FT_OK, ""},
    };
    // Each round plugs a fresh chip with the same serial number, port and address, so the round
    // before must have closed and unplugged its own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmulatedFt232h& chip = Plug();
        // Runs before stderr is captured, so that what the third case's own, successful open may
        // print isn't taken for the refusal's line.
        c.prepare(chip);
        FT_HANDLE handle = nullptr;
        char serial[] = "FT4QKZ9A";
        testing::internal::CaptureStderr();
        EXPECT_EQ(FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &handle), c.status);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        // Hands the handle to the fixture, so that the cleanup below closes it before the chip
        // goes.
        if (handle) opened.push_back(handle);
        CloseAndUnplugAll();
    }
}

TEST_F(EmulatedList, TheBackendsLinesReachTheDiagnosticSinks) {
    std::vector<std::string> heard;
    // Captures nothing, so it converts to a plain function pointer; the vector reaches it through
    // `context` instead.
    const d2xx::DiagnosticSink sink = [](void* context, const char* line) {
        static_cast<std::vector<std::string>*>(context)->push_back(line);
    };
    d2xx::AddDiagnosticSink(sink, &heard);
    Plug().SetClaimedElsewhere(true);
    FT_HANDLE handle = nullptr;
    char serial[] = "FT4QKZ9A";
    testing::internal::CaptureStderr();
    EXPECT_EQ(FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_DEVICE_NOT_OPENED);
    // Takes the same function and context as the registration. The second open fails just as the
    // first did, so its line would be heard too if the sink were still registered.
    d2xx::RemoveDiagnosticSink(sink, &heard);
    EXPECT_EQ(FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_DEVICE_NOT_OPENED);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(heard, std::vector<std::string>{
                         "cannot open FT4QKZ9A: it is busy: another program has it open"})
        << "once: not after the sink was removed";
}

// What a user meets while udev has not applied the rules, or without them: the node is root's
// alone. The emulated tree stays open to everyone, as sysfs and udev's netlink socket are. udev's
// state lives in a folder of the test's own.
TEST_F(EmulatedList, ANodeWithoutPermissionWaitsForUdevAndSaysWhichItWas) {
    struct Case {
        const char* name;
        bool udevRuns;
        bool udevDone;          // its record written before the open
        bool udevFinishesLate;  // during the open: the access granted, then the record if not yet
        FT_STATUS status;
        const char* said;
        bool gaveUp;  // said that the wait for udev ended without the access
    };
    // The first two cases end with the same status and the same advice; what differs is whether
    // the open waited. Without udev it gives up at once, while with udev running it waits for the
    // access even though the record is already there.
    const Case cases[] = {
        {"no udev", false, false, false, FT_DEVICE_NOT_OPENED,
         "cannot open FT4QKZ9A: no permission on /dev/bus/usb/001/002 (install the udev rules",
         false},
        {"udev done, no rules", true, true, false, FT_DEVICE_NOT_OPENED,
         "cannot open FT4QKZ9A: no permission on /dev/bus/usb/001/002 (install the udev rules",
         true},
        {"udev finishing after 150 ms", true, false, true, FT_OK, "", false},
        // systemd's udev: the database record first, the seat's ACL in the RUN stage after it.
        {"udev's record first, the access 150 ms later", true, true, true, FT_OK, "", false},
        {"udev not finishing", true, false, false, FT_DEVICE_NOT_OPENED,
         "cannot open FT4QKZ9A: no permission on /dev/bus/usb/001/002 yet: udev has not finished",
         true},
    };
    const std::filesystem::path udev = fpdtest::FreshTempDir("udev");
    // Points the backend at the test's folder, so that the udev of the machine running the tests
    // has no say in the result.
    d2xx::libftdi::SetUdevRunDir(udev.string());
    const std::string root = testbed.RootDir();
    // User 65534, as whom the open runs, must be able to pass through the test bed's root to reach
    // the node.
    ASSERT_EQ(chmod(root.c_str(), 01777), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the control file and the record of the case before, which would otherwise make
        // udev look running or done in this one.
        std::filesystem::remove_all(udev);
        std::filesystem::create_directories(udev / "data");
        if (c.udevRuns) std::ofstream(udev / "control").put('\n');
        // USB device nodes have major number 189 and minor (bus - 1) * 128 + (device - 1), here 0
        // * 128 + 1 = 1.
        const std::filesystem::path record = udev / "data" / "c189:1";  // bus 1, device 2
        if (c.udevDone) std::ofstream(record).put('\n');
        Plug();
        const std::string node = root + "/dev/bus/usb/001/002";
        // The socket that answers the ioctls is opened to everyone, so that the node's own mode,
        // set next, is the one thing that refuses access.
        ASSERT_EQ(chmod((root + "/ioctl/dev/bus/usb/001/002").c_str(), 0666), 0);
        ASSERT_EQ(chmod(node.c_str(), 0600), 0);
        // Declared outside the `if` because the destructor of a future from std::async waits for
        // its task: in the inner scope it would block for the 150 ms, and the open would find the
        // access already granted.
        std::future<void> udevFinishing;
        if (c.udevFinishesLate) {
            // Started before the opening thread changes its filesystem user, which is a per-thread
            // setting, so this thread keeps the right to change the node's mode. The 150 ms fall
            // well inside the 1000 ms the open waits.
            udevFinishing = std::async(std::launch::async, [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                // As udev does: the rules first, the record when done.
                chmod(node.c_str(), 0666);
                if (!c.udevDone) std::ofstream(record).put('\n');
            });
        }
        FT_STATUS status = FT_OK;
        testing::internal::CaptureStderr();
        {
            // The filesystem user of this thread only; with it go root's rights on files.
            const uid_t previous = static_cast<uid_t>(setfsuid(65534));
            FT_HANDLE handle = nullptr;
            char serial[] = "FT4QKZ9A";
            status = FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &handle);
            // Restored straight after the open, since the cleanup and the next round's chmod calls
            // need the former user's rights.
            setfsuid(previous);
            if (handle) opened.push_back(handle);
        }
        const std::string said = testing::internal::GetCapturedStderr();
        // Joins the thread before the round ends, as it refers to this round's locals and writes
        // into the folder the next round clears. A future without a task can't be asked for a
        // result, hence the check.
        if (udevFinishing.valid()) udevFinishing.get();
        EXPECT_EQ(status, c.status);
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        const std::string gaveUp =
            "FT4QKZ9A: no access to /dev/bus/usb/001/002 after waiting 1000 ms for udev to grant it";
        // Checked both ways: the line must appear when the wait ran out, and must be missing when
        // there was no wait or the access came in time.
        EXPECT_EQ(said.find(gaveUp) != std::string::npos, c.gaveUp) << said;
        CloseAndUnplugAll();
    }
    // The folder is a setting of the whole process, so later tests would otherwise look in the one
    // removed below.
    d2xx::libftdi::SetUdevRunDir("/run/udev");
    std::filesystem::remove_all(udev);
}

}  // namespace
}  // namespace emulated
