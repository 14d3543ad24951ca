#pragma once
// Connection states and the status codes of the interface operations.

#include <stdint.h>

constexpr int32_t CONN_STATE_CLOSED = 0;
constexpr int32_t CONN_STATE_LOST = 1;  // open, but the device vanished; the module reopens it
constexpr int32_t CONN_STATE_CONNECTED = 4;

constexpr int CONN_OK = 0;
constexpr int CONN_ERR_DEVICE_SETUP = 6;  // opened, but reset or configuration failed
constexpr int CONN_ERR_ENUM = 9;          // the device list could not be built
constexpr int CONN_ERR_OPEN = 11;         // opening by serial number failed otherwise
constexpr int CONN_ERR_PARAM = 20;        // a required parameter is missing or invalid
constexpr int CONN_ERR_NO_LOGGER = 32;    // SetLogLevel before the first Open
constexpr int CONN_ERR_NOT_FOUND = 34;    // no device, or none with that serial number
constexpr int CONN_ERR_NOT_OPENED = 35;   // the device exists but could not be opened
