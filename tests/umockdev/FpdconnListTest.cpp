// `fpdconn list` over emulated chips: the tool runs in a process of its own, under the same
// emulated bus (umockdev's preload and the chips' sockets are inherited).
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

}  // namespace
}  // namespace emulated
