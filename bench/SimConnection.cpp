/*
 * Gives a packet handler a live connection to a detector of its own, and takes both down in an
 * order that respects who uses whom. The constructor attaches the detector first, since its serial
 * number is what Open is given. If no connection object could be created, the status stays
 * CONN_ERR_OPEN and the worker list stays empty.
 */
#include "SimConnection.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <string>
#include <algorithm>
#include <system_error>

#include "ProcTasks.h"

namespace bench {
namespace {

constexpr const char* kLogFile = "ConnUSBfifo.log";  // the name the connection gives its log

std::filesystem::path NewLogDir()
{
    // The process id separates concurrent runs and the counter separates connections within one;
    // remove_all clears what an earlier process with the same id left.
    static std::atomic<int> opened{0};
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("fpd-bench-" + std::to_string(getpid()) + "-" + std::to_string(++opened));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

FpdConnParam Param(int32_t id, int32_t value, const std::string& text = {})
{
    FpdConnParam param{};
    param.nId = id;
    param.nValue = value;
    // Copies one byte less than the field holds, so the zeroed last byte ends the text; longer
    // text is cut.
    std::strncpy(param.szText, text.c_str(), sizeof param.szText - 1);
    return param;
}

}  // namespace

SimConnection::SimConnection(IFpdPacketHandler& handler)
    : logDir(NewLogDir()),
      detector(AttachDetector()),
      connection(CreateFpdConnectionObj()),
      status(CONN_ERR_OPEN)
{
    if (!connection) return;
    const FpdConnParam params[] = {
        Param(CONN_PARAM_SERIAL_NUMBER, 0, detector.serial),
        Param(CONN_PARAM_LOG_DIR, 0, logDir.string()),
        Param(CONN_PARAM_LOG_LEVEL, 0),
    };
    // Must be read before Open: with 10 and 12 before it and 10, 12 and 15 after, 15 is the
    // worker.
    std::vector<int> before = TaskIds();
    status = connection->Open(static_cast<int>(std::size(params)), params, &handler);
    std::sort(before.begin(), before.end());
    for (const int tid : TaskIds())
        if (!std::binary_search(before.begin(), before.end(), tid)) workers.push_back(tid);
}

std::uintmax_t SimConnection::LogBytes() const
{
    std::error_code missing;
    const std::uintmax_t bytes = std::filesystem::file_size(logDir / kLogFile, missing);
    return missing ? 0 : bytes;
}

SimConnection::~SimConnection()
{
    detector.device.StopSource();
    // The connection goes while its detector is still attached, and before the log directory it
    // was given is removed.
    connection.reset();
    DetachDetector(detector.device);
    std::filesystem::remove_all(logDir);
}

}  // namespace bench
