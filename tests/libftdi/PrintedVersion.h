#pragma once
// A D2XX version, 0x00MMmmpp, printed in hex as "M.m.p": 0x00010500 is "1.5.0".

#include <gmock/gmock.h>

#include <cstdio>
#include <string>

#include "d2xx/D2xx.h"

namespace libftdi_test {

inline std::string PrintedVersion(DWORD version) {
    char text[24];
    std::snprintf(text, sizeof text, "%x.%x.%x", version >> 16 & 0xFF, version >> 8 & 0xFF,
                  version & 0xFF);
    return text;
}

// Matches a printed version that reads as `version`, which may leave out a patch level of 0: "1.5"
// for "1.5.0".
inline testing::Matcher<std::string> ReadsAs(const std::string& version) {
    return testing::AnyOf(testing::Eq(version), testing::Eq(version + ".0"));
}

}  // namespace libftdi_test
