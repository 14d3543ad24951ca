#pragma once
// An empty folder of the running test's own under the system's temporary folder: named after the
// test and the moment, so that test programs running side by side never share one.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

namespace fpdtest {

inline std::filesystem::path FreshTempDir(const std::string& prefix)
{
    // A parameterized test's name holds a slash: the folder must be one level, or removing it
    // would leave its parent behind.
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '_');
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        (prefix + "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" + test);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace fpdtest
