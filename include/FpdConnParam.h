#pragma once
// One record of Open's parameter list. The layout is shared with the kit's core and fixed.

#include <stddef.h>
#include <stdint.h>

constexpr int32_t CONN_PARAM_LOG_LEVEL = 7;
constexpr int32_t CONN_PARAM_DEVLIST_DUMP = 102;
constexpr int32_t CONN_PARAM_SERIAL_NUMBER = 151;
constexpr int32_t CONN_PARAM_LOG_DIR = 5001;

// Value of CONN_PARAM_DEVLIST_DUMP that writes the device list to the log while opening.
constexpr int32_t DEVLIST_DUMP_CODE = 38172;

struct FpdConnParam {
    int32_t nId;
    uint8_t reserved1[4];
    int32_t nValue;
    uint8_t reserved2[4];
    char szText[512];  // ANSI text, zero-terminated (the module never reads past the field)
};

static_assert(sizeof(FpdConnParam) == 528, "FpdConnParam: 528 bytes a record");
static_assert(offsetof(FpdConnParam, nId) == 0, "FpdConnParam: nId at 0");
static_assert(offsetof(FpdConnParam, nValue) == 8, "FpdConnParam: nValue at 8");
static_assert(offsetof(FpdConnParam, szText) == 16, "FpdConnParam: szText at 16");
