// Log paths on Windows: a wide path names the file as it is, and the log directory of Open's
// parameters gets Windows' separator, a backslash, unless it ends in either separator.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "LogTestSupport.h"
#include "TextHelpers.h"
#include "log/CLog.h"
#include "support/ConnectionFixture.h"

namespace {

using WinLogFile = logtest::LogDirFixture;

TEST_F(WinLogFile, AWidePathNamesTheFileAsItIs)
{
    // Both ö and € lie outside ASCII, so a detour through narrow text could change the name; the
    // check below rebuilds it from the directory and the same wide literal.
    CLog log(PathOf("") + L"l\u00F6g \u20AC.txt");
    ASSERT_TRUE(log.IsWriting());
    log.always(L"x");
    EXPECT_TRUE(std::filesystem::exists(dir / L"l\u00F6g \u20AC.txt"));
}

TEST(WinLogDirectory, GetsABackslashUnlessItEndsInASeparator)
{
    EXPECT_EQ(EnsureTrailingSeparator(L"C:\\logs"), L"C:\\logs\\");
    // An empty path stays empty, since a lone backslash would mean the root of the current drive.
    for (const std::wstring kept : {L"C:\\logs\\", L"C:/logs/", L""}) EXPECT_EQ(EnsureTrailingSeparator(kept), kept);
}

using WinLogPathTest = fpdtest::ConnectionFixture;

TEST_F(WinLogPathTest, EitherSeparatorLeadsIntoTheDirectory)
{
    AttachDetector();
    std::filesystem::create_directories(logDir / "sub");
    const std::string dir = logDir.string();
    // The fourth case shows why the separator matters: joined directly, a path ending in \sub and
    // the file name would give subConnUSBfifo.log in the parent folder.
    const struct {
        std::string param;
        std::filesystem::path folder;
    } cases[] = {
        {dir, logDir},
        {dir + "\\", logDir},
        {dir + "/", logDir},
        {dir + "\\sub", logDir / "sub"},
        {dir + "/sub/", logDir / "sub"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.param);
        // Cases share folders, so a log left by an earlier one would satisfy the check below.
        // Removing a file that does not exist is no error.
        std::filesystem::remove(c.folder / "ConnUSBfifo.log");
        IFpdConnection* other = CreateFpdConnectionObj();
        fpdtest::Params params;
        params.Serial(kSerial).LogDir(c.param);
        EXPECT_EQ(other->Open(params.Count(), params.Data(), nullptr), CONN_OK);
        // Destroying the connection closes the device, which the next case opens by the same
        // serial number.
        DestroyFpdConnectionObj(other);
        EXPECT_TRUE(std::filesystem::exists(c.folder / "ConnUSBfifo.log"));
    }
}

}  // namespace
