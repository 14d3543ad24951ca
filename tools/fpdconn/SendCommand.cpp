// `fpdconn send`: writes bytes given in hex to a real detector.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "Commands.h"
#include "connection/Connection.h"
#include "text/HexBytes.h"

namespace fpdconn {

// Every hex argument is parsed before the connection is created, so one bad argument ends the
// command with kExitUsage and nothing sent.
int RunSend(const SendOptions& options)
{
    std::vector<uint8_t> bytes;
    for (const std::string& text : options.hex) {
        const std::optional<std::vector<uint8_t>> part = ParseHexBytes(text);
        if (!part) {
            std::fprintf(stderr, "fpdconn send: not hex bytes: %s\n", text.c_str());
            return kExitUsage;
        }
        // Arguments are joined in the order given: one of 2 bytes and one of 3 go out as a single
        // 5-byte Send.
        bytes.insert(bytes.end(), part->begin(), part->end());
    }

    Connection connection = CreateConnection();
    // No handler: what the detector answers is not this command's business.
    const int opened = OpenBySerial(*connection, options.serial, "", nullptr);
    if (opened != CONN_OK) {
        std::fprintf(stderr, "fpdconn send: opening %s failed: %s\n", options.serial.c_str(),
                     DescribeStatus(opened).c_str());
        return kExitFailure;
    }
    const int taken = connection->Send(bytes.data(), static_cast<int>(bytes.size()));
    connection->Close();
    std::printf("sent %d of %zu bytes to %s\n", taken, bytes.size(), options.serial.c_str());
    // A short write is printed like a full one but counts as a failure: 4 taken of 5 bytes returns
    // kExitFailure.
    return taken == static_cast<int>(bytes.size()) ? kExitOk : kExitFailure;
}

}  // namespace fpdconn
