#pragma once
// What an FT232H's bulk-in transfer carries, built for tests: packets led by two status bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace libftdi_test {

using Bytes = std::vector<uint8_t>;

struct UsbTransfer {
    Bytes usb;      // as received: packets, status bytes included
    Bytes payload;  // what the driver's queue should get from them
};

// Packets of the given lengths (status bytes included), their payload counting up from `seed`.
inline UsbTransfer Packets(const std::vector<std::size_t>& lengths, uint8_t seed = 0) {
    constexpr uint8_t kStatus[2] = {0x32, 0x60};
    UsbTransfer t;
    uint8_t next = seed;
    for (const std::size_t length : lengths) {
        for (std::size_t i = 0; i < length; ++i) {
            if (i < sizeof kStatus) {
                t.usb.push_back(kStatus[i]);
            } else {
                t.usb.push_back(next);
                t.payload.push_back(next++);
            }
        }
    }
    return t;
}

}  // namespace libftdi_test
