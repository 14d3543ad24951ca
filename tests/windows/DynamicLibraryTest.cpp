// Loading a library by path on Windows: when it cannot be loaded for a module it needs, the error
// names that module, which Windows' own error 126 does not.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "os/DynamicLibrary.h"

namespace {

std::string BesideTheProgram(const char* name)
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of("\\/") + 1) + name;
}

TEST(DynamicLibrary, NamesTheModuleALibraryNeedsAndWindowsCannotFind)
{
    const std::string path = BesideTheProgram("fpd_needs_absent.dll");
    ASSERT_NE(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << path;
    const os::DynamicLibrary library(path.c_str());
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(library.Error(), "error 126: it needs fpd-absent-dependency.dll, which was not found");
}

TEST(DynamicLibrary, ALibraryThatIsNotThereIsTheMissingModuleItself)
{
    const std::string path = BesideTheProgram("fpd-no-such-library.dll");
    const os::DynamicLibrary library(path.c_str());
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(library.Error(), "error 126");
}

TEST(DynamicLibrary, ALibraryWhoseModulesAreAllThereLoads)
{
    const std::string path = BesideTheProgram("ftd2xx.dll");
    const os::DynamicLibrary library(path.c_str());
    EXPECT_TRUE(library.IsLoaded()) << library.Error();
    EXPECT_EQ(library.Error(), "");
}

}  // namespace
