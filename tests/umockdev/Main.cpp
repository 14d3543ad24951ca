// The emulated-bus tests run only inside umockdev's preload library: without it the D2XX calls
// would reach the real USB devices of the machine.
#include <gtest/gtest.h>

#include <cstdio>

#include "UsbTestbed.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    bool mocked = false;
    {
        // umockdev can tell only while a test bed exists.
        const emulated::UsbTestbed testbed;
        mocked = umockdev_in_mock_environment();
    }
    if (!mocked) {
        std::fprintf(stderr, "%s: run this under umockdev-wrapper\n", argv[0]);
        return 1;
    }
    return RUN_ALL_TESTS();
}
