/*
 * Wraps the module's create, open and status calls for the commands. A command creates a
 * connection, opens it by serial number, and turns a status other than CONN_OK into text for its
 * error message. The parameters for an open are built here as an array of id and text pairs.
 */
#include "connection/Connection.h"

#include <algorithm>
#include <new>
#include <vector>

namespace fpdconn {

namespace {

// Text too long for the field is cut without an error, so callers keep to its length.
FpdConnParam TextParam(int32_t id, const std::string& text)
{
    FpdConnParam param{};
    param.nId = id;
    // The last byte stays zero: the module reads the field as zero-terminated text.
    std::copy_n(text.begin(), std::min(text.size(), sizeof param.szText - 1), param.szText);
    return param;
}

}  // namespace

Connection CreateConnection()
{
    Connection connection(CreateFpdConnectionObj());
    if (!connection) throw std::bad_alloc();
    return connection;
}

int OpenBySerial(IFpdConnection& connection, const std::string& serial, const std::string& logDir,
                 IFpdPacketHandler* handler)
{
    // The serial number is always passed and the log directory only when set, so Open gets one or
    // two parameters.
    std::vector<FpdConnParam> params{TextParam(CONN_PARAM_SERIAL_NUMBER, serial)};
    if (!logDir.empty()) params.push_back(TextParam(CONN_PARAM_LOG_DIR, logDir));
    return connection.Open(static_cast<int>(params.size()), params.data(), handler);
}

std::string DescribeStatus(int status)
{
    struct Meaning {
        int status;
        const char* name;
        const char* text;
    };
    static const Meaning kMeanings[] = {
        {CONN_OK, "CONN_OK", "success"},
        {CONN_ERR_DEVICE_SETUP, "CONN_ERR_DEVICE_SETUP", "the device opened, but its reset or configuration failed"},
        {CONN_ERR_ENUM, "CONN_ERR_ENUM", "the device list could not be built"},
        {CONN_ERR_OPEN, "CONN_ERR_OPEN", "opening by serial number failed"},
        {CONN_ERR_PARAM, "CONN_ERR_PARAM", "a required parameter is missing or invalid"},
        {CONN_ERR_NO_LOGGER, "CONN_ERR_NO_LOGGER", "no log yet"},
        {CONN_ERR_NOT_FOUND, "CONN_ERR_NOT_FOUND", "no device with that serial number"},
        {CONN_ERR_NOT_OPENED, "CONN_ERR_NOT_OPENED", "the device exists but could not be opened"},
    };
    // A status found in the table gives its name, number and meaning; one that is not gives just
    // "status" and the number.
    for (const Meaning& meaning : kMeanings)
        if (meaning.status == status)
            return std::string(meaning.name) + " (" + std::to_string(status) + "): " + meaning.text;
    return "status " + std::to_string(status);
}

}  // namespace fpdconn
