/*
 * Gives the tests a bus they can fill and empty: plugged chips live in a list, opened handles are
 * noted, and teardown closes the handles before it destroys the chips. The D2XX helpers record a
 * failed expectation and go on, so a test still gets a result back.
 */
#include "EmulatedBus.h"

namespace emulated {

std::vector<uint8_t> Pattern(std::size_t size, unsigned seed) {
    std::vector<uint8_t> bytes(size);
    // The product alone repeats every 256 bytes; the shifted term sets 512-byte blocks apart. With
    // seed 0, bytes 0 and 256 are 0, but byte 512 is 1.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 31 + (i >> 9) + seed);
    return bytes;
}

void EmulatedBus::TearDown() {
    CloseAndUnplugAll();
}

void EmulatedBus::CloseAndUnplugAll() {
    for (const FT_HANDLE handle : opened) FT_Close(handle);  // closed ones just say so
    opened.clear();
    chips.clear();
}

EmulatedFt232h& EmulatedBus::Plug(ChipDesc desc) {
    // A list keeps the returned reference valid when more chips are plugged in.
    return chips.emplace_back(testbed, desc);
}

FT_HANDLE EmulatedBus::Open(const std::string& serial) {
    FT_HANDLE handle = nullptr;
    EXPECT_EQ(FT_OpenEx(const_cast<char*>(serial.c_str()), FT_OPEN_BY_SERIAL_NUMBER, &handle),
              FT_OK)
        << serial;
    opened.push_back(handle);
    return handle;
}

std::vector<FT_DEVICE_LIST_INFO_NODE> EmulatedBus::List() {
    DWORD count = 0;
    EXPECT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
    std::vector<FT_DEVICE_LIST_INFO_NODE> records(count);
    if (count > 0) {
        EXPECT_EQ(FT_GetDeviceInfoList(records.data(), &count), FT_OK);
    }
    records.resize(count);
    return records;
}

std::vector<uint8_t> EmulatedBus::ReadUpTo(FT_HANDLE handle, std::size_t size) {
    std::vector<uint8_t> bytes(size);
    std::size_t have = 0;
    while (have < size) {
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size - have, 65536));
        DWORD got = 0;
        if (FT_Read(handle, bytes.data() + have, ask, &got) != FT_OK || got == 0) break;
        have += got;
    }
    bytes.resize(have);
    return bytes;
}

}  // namespace emulated
