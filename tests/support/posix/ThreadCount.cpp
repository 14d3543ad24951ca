// The threads of this process, as the kernel lists them.

#include <filesystem>
#include <iterator>

#include "../../FaultProbes.h"

namespace fpdtest {

std::size_t ThreadCount()
{
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

}  // namespace fpdtest
