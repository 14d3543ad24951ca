// The shared library's dynamic symbol table holds exactly the module's entry points, the D2XX
// functions and the simulated bus's control API.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>

namespace {

// The library's exports are read by running nm on the built file and collecting the names it
// prints into a set. The test then compares that set both ways: each required name must be
// present, and each name found must be on the allowed list or start with an allowed prefix. Names
// are demangled, so C++ functions appear with their parameter lists.
std::set<std::string> DefinedDynamicSymbols(const std::string& library)
{
    std::set<std::string> symbols;
    const std::string command = "nm -D -C --defined-only '" + library + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return symbols;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        // "<address> <type> <name>"
        const std::size_t nameAt = text.find(' ', text.find(' ') + 1);
        // For "0010 T FT_Read" the second space is at 6, so the name starts at 7. Later spaces, as
        // in demangled parameter lists, stay part of it.
        if (nameAt != std::string::npos) symbols.insert(text.substr(nameAt + 1));
    }
    return symbols;
}

TEST(ExportsTest, OnlyTheModuleBoundaryIsExported)
{
    const std::set<std::string> symbols = DefinedDynamicSymbols(FPD_LIBRARY_PATH);
    // popen can succeed although the shell fails to run nm, which also gives an empty set;
    // stopping here avoids a failure for each required name.
    ASSERT_FALSE(symbols.empty());
    for (const char* required :
         {"CreateFpdConnectionObj", "DestroyFpdConnectionObj", "FT_CreateDeviceInfoList", "FT_GetDeviceInfoList",
          "FT_OpenEx", "FT_Close", "FT_GetLibraryVersion", "FT_GetDriverVersion", "FT_ResetDevice", "FT_SetBitMode",
          "FT_SetLatencyTimer", "FT_SetUSBParameters", "FT_SetFlowControl", "FT_SetEventNotification",
          "FT_SetTimeouts", "FT_GetQueueStatus", "FT_Read", "FT_Write", "FT_GetDeviceInfo", "FT_EEPROM_Read",
          "FT_SetVIDPID", "d2xx::sim::SimBus::Instance()"})
        EXPECT_EQ(symbols.count(required), 1u) << required;

    for (const std::string& symbol : symbols) {
        // rfind with position 0 can match only at the start, so it tests for a prefix.
        const bool allowed = symbol == "CreateFpdConnectionObj" || symbol == "DestroyFpdConnectionObj" ||
                             symbol == "GetFpdConnectionStats" ||
                             symbol.rfind("FT_", 0) == 0 || symbol.rfind("d2xx::sim::FnName(", 0) == 0 ||
                             symbol.rfind("d2xx::sim::Call::", 0) == 0 || symbol.rfind("d2xx::sim::SimBus::", 0) == 0 ||
                             symbol.rfind("d2xx::sim::SimDevice::", 0) == 0;
        EXPECT_TRUE(allowed) << symbol;
    }
}

}  // namespace
