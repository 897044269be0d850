// The captured command line: the system's wide one, or in narrow mode an
// allocated copy of the narrow one.
#include "Base/platform/OsCmdLine.h"

#include "Host/HostText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(OsCmdLineTest, WideModeKeepsTheSystemsText)
{
    ASSERT_NE(HostGetCommandLineW()[0], 0);
    EXPECT_EQ(OsGetCommandLine(), HostGetCommandLineW());   // captured before main
}

TEST(OsCmdLineTest, NarrowModeCopiesTheNarrowTextIntoWideText)
{
    const std::u16string wide = HostGetCommandLineW();
    HostSetVersion(HOST_VERSION_WIN98);
    OsCmdLineInit();
    const char16_t* copy = OsGetCommandLine();
    EXPECT_NE(copy, HostGetCommandLineW());
    EXPECT_EQ(std::u16string(copy), wide);   // this program's arguments are ASCII
    OsCmdLineFree();
    EXPECT_EQ(OsGetCommandLine()[0], 0);
    HostSetVersion(HOST_VERSION_DEFAULT);
    OsCmdLineInit();
    EXPECT_EQ(OsGetCommandLine(), HostGetCommandLineW());
}

} // namespace
