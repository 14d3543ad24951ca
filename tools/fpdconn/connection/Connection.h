#pragma once
// The tool's hold on a connection object of the module, through the module's public interface.

#include <memory>
#include <string>

#include "FpdConnection.h"

namespace fpdconn {

struct ConnectionDeleter {
    void operator()(IFpdConnection* connection) const { DestroyFpdConnectionObj(connection); }
};
using Connection = std::unique_ptr<IFpdConnection, ConnectionDeleter>;

// Never null: throws std::bad_alloc when the module cannot allocate one.
Connection CreateConnection();

// Opens the detector with serial number `serial` (1 to 14 characters), its log in `logDir` (empty:
// the working directory). Returns Open's status.
int OpenBySerial(IFpdConnection& connection, const std::string& serial, const std::string& logDir,
                 IFpdPacketHandler* handler);

// "CONN_ERR_ENUM (9): the device list could not be built".
std::string DescribeStatus(int status);

}  // namespace fpdconn
