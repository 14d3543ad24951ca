// How the libftdi backend reads a USB device's descriptors into D2XX terms.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "d2xx/libftdi/DeviceFacts.h"
#include "d2xx/libftdi/StreamReader.h"

namespace {

using namespace d2xx::libftdi;

// Checks the conversions from what USB reports to what a D2XX caller sees, along with the rounding
// of transfer sizes. Each test runs a table of inputs through one function and streams the inputs
// into the failure message, so that a failing row can be identified. No device and no shared state
// are involved.
TEST(LibFtdiDeviceFacts, ChipTypeFromBcdDevice) {
    struct Case {
        uint16_t bcd;
        bool hasSerial;
        FT_DEVICE type;
    };
    // 0x0200 alone is ambiguous, and the serial number settles it: with one the chip is an AM,
    // without one a BM. Codes match exactly, so 0x0901 is unknown although 0x0900 is a 232H.
    const Case cases[] = {
        {0x0200, true, FT_DEVICE_AM},       {0x0200, false, FT_DEVICE_BM},
        {0x0400, true, FT_DEVICE_BM},       {0x0500, true, FT_DEVICE_2232C},
        {0x0600, true, FT_DEVICE_232R},     {0x0700, true, FT_DEVICE_2232H},
        {0x0800, true, FT_DEVICE_4232H},    {0x0900, true, FT_DEVICE_232H},
        {0x1000, true, FT_DEVICE_X_SERIES}, {0x0901, true, FT_DEVICE_UNKNOWN},
        {0x0000, false, FT_DEVICE_UNKNOWN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChipType(c.bcd, c.hasSerial), c.type) << std::hex << c.bcd << " " << c.hasSerial;
    }
}

TEST(LibFtdiDeviceFacts, LocationIdIsTheBusAndAHexDigitPerPort) {
    struct Case {
        uint8_t bus;
        std::vector<uint8_t> ports;
        DWORD id;
    };
    // Each port shifts the id left by one hex digit and fills the freed digit: bus 3 with ports 1,
    // 4, 2 goes 0x3, 0x31, 0x314, 0x3142. Without ports the bus number stands alone.
    const Case cases[] = {
        {1, {}, 0x1},           {1, {2}, 0x12},  {1, {2, 3}, 0x123},
        {3, {1, 4, 2}, 0x3142}, {12, {7}, 0xC7}, {2, {1, 2, 3, 4, 5, 6}, 0x2123456},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LocationId(c.bus, c.ports.data(), static_cast<int>(c.ports.size())), c.id)
            << "bus " << int(c.bus) << ", " << c.ports.size() << " ports";
    }
}

TEST(LibFtdiDeviceFacts, VersionsPrintInHexAsTheyRead) {
    struct Case {
        int major, minor, micro;
        const char* printed;
    };
    // Each part is stored as binary-coded decimal: micro 26 becomes the byte 0x26, which %02x
    // prints as 26. Stored as plain binary it would print as 1a.
    const Case cases[] = {{1, 5, 0, "01.05.00"}, {1, 0, 26, "01.00.26"}, {2, 12, 99, "02.12.99"}};
    for (const Case& c : cases) {
        const DWORD v = VersionCode(c.major, c.minor, c.micro);
        char printed[16];
        std::snprintf(printed, sizeof printed, "%02x.%02x.%02x", v >> 16 & 0xFF, v >> 8 & 0xFF,
                      v & 0xFF);
        EXPECT_STREQ(printed, c.printed);
    }
}

TEST(LibFtdiDeviceFacts, TransfersHoldWholePackets) {
    struct Case {
        unsigned requested, packetSize, size;
    };
    // Sizes round up to a multiple of the packet size and never below one packet: 576 needs two
    // packets of 512, so 1024, and 0 still gives 512.
    const Case cases[] = {{4096, 512, 4096}, {16384, 512, 16384}, {576, 512, 1024},
                          {64, 512, 512},    {0, 512, 512},       {100, 64, 128}};
    for (const Case& c : cases) {
        EXPECT_EQ(StreamReader::TransferSize(c.requested, c.packetSize), c.size)
            << c.requested << " in packets of " << c.packetSize;
    }
}

}  // namespace
