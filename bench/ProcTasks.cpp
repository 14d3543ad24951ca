#include "ProcTasks.h"

#include <time.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace bench {
namespace {

std::string TaskFile(int tid, const char* name)
{
    return "/proc/self/task/" + std::to_string(tid) + "/" + name;
}

// The number after `key` in a /proc status file; 0 where it is missing.
uint64_t StatusField(const std::string& path, const std::string& key)
{
    std::ifstream status(path);
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0) return std::stoull(line.substr(key.size()));
    return 0;
}

}  // namespace

std::vector<int> TaskIds()
{
    std::vector<int> ids;
    std::error_code ended;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ended))
        ids.push_back(std::stoi(entry.path().filename().string()));
    return ids;
}

double TaskCpuSeconds(int tid)
{
    if (tid == 0) return 0;
    // The first field of schedstat: the thread's time on a CPU in nanoseconds.
    std::ifstream stat(TaskFile(tid, "schedstat"));
    unsigned long long ns = 0;
    stat >> ns;
    return static_cast<double>(ns) * 1e-9;
}

uint64_t TaskWakes(int tid)
{
    if (tid == 0) return 0;
    return StatusField(TaskFile(tid, "status"), "voluntary_ctxt_switches:");
}

double ProcessCpuSeconds()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

uint64_t ResidentKib() { return StatusField("/proc/self/status", "VmRSS:"); }

}  // namespace bench
