// What an emulated FT232H's EEPROM configures, as the open says it and FT_EEPROM_Read gives it.
#include "EmulatedBus.h"

namespace emulated {
namespace {

using EmulatedEeprom = EmulatedBus;

// The device type has to be filled in before the read, which refuses a record made for another
// chip; the rest starts as zero so that a value left over cannot pass for an answer.
FT_EEPROM_232H Asked() {
    FT_EEPROM_232H fields{};
    fields.common.deviceType = FT_DEVICE_232H;
    return fields;
}

// Each case plugs in a chip with one kind of EEPROM, captures stderr around the open alone, then
// compares the message and the fields read with what the case expects.
TEST_F(EmulatedEeprom, TheOpenSaysWhenChannelAIsNoFifoAndTheReadTellsTheMode) {
    struct Case {
        Eeprom eeprom;
        FT_STATUS read;
        UCHAR isFifo;
        const char* said;  // at open; empty: nothing
    };
    const Case cases[] = {
        {Eeprom::Fifo245, FT_OK, 1, nullptr},
        {Eeprom::Uart, FT_OK, 0,
         "FT4QKZ9A: its EEPROM is in UART, not in 245 FIFO mode: in synchronous FIFO mode no "
         "byte will arrive"},
        {Eeprom::Blank, FT_EEPROM_NOT_PROGRAMMED, 0,
         "FT4QKZ9A: its EEPROM is blank, not in 245 FIFO mode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.eeprom));
        ChipDesc desc;
        desc.eeprom = c.eeprom;
        Plug(desc);
        testing::internal::CaptureStderr();
        const FT_HANDLE handle = Open(desc.serial);
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.said) {
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        } else {
            EXPECT_EQ(said, "");
        }
        FT_EEPROM_232H fields = Asked();
        // Filled beforehand, so that a read which reports success without writing the strings
        // fails the comparisons below.
        char manufacturer[32] = "x";
        char manufacturerId[16] = "x";
        char description[64] = "x";
        char serial[16] = "x";
        EXPECT_EQ(FT_EEPROM_Read(handle, &fields, sizeof fields, manufacturer, manufacturerId,
                                 description, serial),
                  c.read);
        EXPECT_EQ(fields.IsFifo, c.isFifo);
        if (c.read == FT_OK) {
            EXPECT_EQ(fields.common.VendorId, 0x0403);
            EXPECT_EQ(fields.common.ProductId, 0x6014);
            // The emulated image holds 50 at offset 9, in units of 2 mA, so the field has to come
            // out as 100.
            EXPECT_EQ(fields.common.MaxPower, 100);
            EXPECT_STREQ(manufacturer, "FTDI");
            EXPECT_STREQ(manufacturerId, "FT");
            EXPECT_STREQ(description, "Single RS232-HS");
            EXPECT_STREQ(serial, "FT4QKZ9A");
        }
        // The cases share one serial number, so the former chip must be gone before the next open
        // by serial.
        CloseAndUnplugAll();
    }
}

TEST_F(EmulatedEeprom, AReadForAnotherChipOrTooSmallARecordIsRefused) {
    Plug();
    const FT_HANDLE handle = Open("FT4QKZ9A");
    FT_EEPROM_232H fields = Asked();
    fields.common.deviceType = FT_DEVICE_2232H;
    EXPECT_EQ(FT_EEPROM_Read(handle, &fields, sizeof fields, nullptr, nullptr, nullptr, nullptr),
              FT_INVALID_PARAMETER);
    fields = Asked();
    // The size covers the common header alone, which is less than the whole FT_EEPROM_232H.
    EXPECT_EQ(FT_EEPROM_Read(handle, &fields, sizeof fields.common, nullptr, nullptr, nullptr,
                             nullptr),
              FT_INVALID_PARAMETER);
    EXPECT_EQ(FT_EEPROM_Read(handle, nullptr, sizeof fields, nullptr, nullptr, nullptr, nullptr),
              FT_INVALID_PARAMETER);
    // The same call with a matching type, size and record succeeds, null strings included, so the
    // refusals above came from the one argument each had wrong.
    EXPECT_EQ(FT_EEPROM_Read(handle, &fields, sizeof fields, nullptr, nullptr, nullptr, nullptr),
              FT_OK);
    EXPECT_EQ(fields.IsFifo, 1);
}

TEST_F(EmulatedEeprom, ADetectorWithItsOwnIdsIsFoundOnceItsIdsAreSet) {
    ChipDesc own;
    own.productId = 0x7AF0;
    Plug(own);
    // The second chip has ids that are known from the start, so the first list holds it and leaves
    // out the one with its own product id.
    Plug({"FT4QKZ9B", "Single RS232-HS", 0x0403, 0x6014, 0x0900, 2, 3});
    EXPECT_EQ(List().size(), 1u) << "libftdi's ids only";
    ASSERT_EQ(FT_SetVIDPID(0x0403, 0x7AF0), FT_OK);
    const std::vector<FT_DEVICE_LIST_INFO_NODE> records = List();
    ASSERT_EQ(records.size(), 2u);
    // An ID has the vendor in its upper 16 bits and the product in the lower; comparing the sum
    // leaves the order of the list open.
    EXPECT_EQ(records[0].ID + records[1].ID, 0x04036014u + 0x04037AF0u);
    const FT_HANDLE handle = Open(own.serial);
    DWORD id = 0;
    EXPECT_EQ(FT_GetDeviceInfo(handle, nullptr, &id, nullptr, nullptr, nullptr), FT_OK);
    EXPECT_EQ(id, 0x04037AF0u);
    // The new pair takes the place of the former one, so the chip with product id 0x7AF0 drops out
    // of the list again.
    ASSERT_EQ(FT_SetVIDPID(0x0403, 0x6014), FT_OK);  // one of libftdi's: listed once
    EXPECT_EQ(List().size(), 1u);
    // USB ids have 16 bits, and 0x10000 is the first value that does not fit.
    EXPECT_EQ(FT_SetVIDPID(0x10000, 0x6014), FT_INVALID_PARAMETER);
}

}  // namespace
}  // namespace emulated
