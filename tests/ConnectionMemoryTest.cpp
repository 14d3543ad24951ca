// A new connection object's 16 MiB ring costs no memory until bytes arrive, also after many objects
// have come and gone: a heap that has had blocks of that size back hands them out again and clears
// them, page by page.

#include <gtest/gtest.h>

#include "ConnUSBfifo.h"
#include "FpdConnection.h"
#include "support/ResidentBytes.h"

namespace fpdtest {
namespace {

TEST(ConnectionMemory, ANewObjectsRingIsUntouchedAfterAHundredCameAndWent)
{
    for (int i = 0; i < 100; ++i) DestroyFpdConnectionObj(CreateFpdConnectionObj());
    IFpdConnection* const connection = CreateFpdConnectionObj();
    ASSERT_NE(connection, nullptr);
    const std::optional<std::size_t> resident = ResidentBytes(connection, sizeof(CConnUSBfifo));
    DestroyFpdConnectionObj(connection);
    ASSERT_TRUE(resident.has_value());
    // The members around the ring take a few pages; the ring alone would take 4,112.
    EXPECT_GT(*resident, 0u);
    EXPECT_LT(*resident, 256u * 1024) << "of " << sizeof(CConnUSBfifo) << " bytes";
}

}  // namespace
}  // namespace fpdtest
