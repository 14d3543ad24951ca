// `fpdconn list` over emulated chips: the tool runs in a process of its own, under the same
// emulated bus (umockdev's preload and the chips' sockets are inherited).
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "EmulatedBus.h"

namespace emulated {
namespace {

using EmulatedFpdconn = EmulatedBus;

std::string OutputOf(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, pipe)) output += chunk;
    pclose(pipe);
    return output;
}

TEST_F(EmulatedFpdconn, ListShowsEachDetectorsEepromModeAndUsbSpeed) {
    ChipDesc uart{"FTUART01", "Single RS232-HS", 0x0403, 0x6014, 0x0900, 2, 3};
    uart.eeprom = Eeprom::Uart;
    ChipDesc fullSpeed{"FTSLOW01", "Single RS232-HS", 0x0403, 0x6014, 0x0900, 3, 4};
    fullSpeed.highSpeed = false;
    ChipDesc blank{"FTBLANK1", "Single RS232-HS", 0x0403, 0x6014, 0x0900, 4, 5};
    blank.eeprom = Eeprom::Blank;
    Plug();
    Plug(uart);
    Plug(fullSpeed);
    Plug(blank);
    // Its diagnostics too, so that a failure shows why the list is missing.
    const std::string listed = OutputOf(std::string(FPD_FPDCONN_PATH) + " list 2>&1");
    for (const char* row : {
             "FT4QKZ9A        FT232H   245-FIFO    high  Single RS232-HS",
             "FTUART01        FT232H   UART        high  Single RS232-HS",
             "FTSLOW01        FT232H   245-FIFO    full  Single RS232-HS",
             "FTBLANK1        FT232H   blank       high  Single RS232-HS",
         }) {
        EXPECT_NE(listed.find(row), std::string::npos) << row << " in\n" << listed;
    }
}

// The FT232H beside a detector may be a serial or JTAG adapter in use: listing must leave it its
// kernel driver (its /dev/ttyUSB*) and its settings. Listed by a user who may open one node and
// not the other, the other's mode is unknown.
TEST_F(EmulatedFpdconn, ListingChangesNothingOnAnyDevice) {
    EmulatedFt232h& adapter = Plug();
    adapter.SetKernelDriver(true, true);
    ChipDesc lockedDesc{"FTLOCKED", "Single RS232-HS", 0x0403, 0x6014, 0x0900, 2, 3};
    EmulatedFt232h& locked = Plug(lockedDesc);
    locked.SetKernelDriver(true, true);
    const std::string root = testbed.RootDir();
    ASSERT_EQ(chmod(root.c_str(), 01777), 0);
    for (const char* node : {"/dev/bus/usb/001/002", "/dev/bus/usb/001/003"}) {
        ASSERT_EQ(chmod((root + "/ioctl" + node).c_str(), 0666), 0);
    }
    ASSERT_EQ(chmod((root + "/dev/bus/usb/001/002").c_str(), 0666), 0);
    ASSERT_EQ(chmod((root + "/dev/bus/usb/001/003").c_str(), 0600), 0);

    const std::string listed = OutputOf("setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                        std::string(FPD_FPDCONN_PATH) + " list 2>&1");
    EXPECT_NE(listed.find("FT4QKZ9A        FT232H   245-FIFO    high"), std::string::npos) << listed;
    EXPECT_NE(listed.find("FTLOCKED        FT232H   unknown     high"), std::string::npos) << listed;
    for (EmulatedFt232h* chip : {&adapter, &locked}) {
        SCOPED_TRACE(chip->Desc().serial);
        EXPECT_TRUE(chip->KernelDriverBound());
        EXPECT_EQ(chip->KernelRequestsMade().detaches, 0);
        EXPECT_EQ(chip->KernelRequestsMade().portResets, 0);
        EXPECT_FALSE(chip->InterfaceClaimed());
        EXPECT_THAT(chip->VendorRequests(), testing::IsEmpty()) << "no reset, no baud rate";
    }
}

}  // namespace
}  // namespace emulated
