// Built-in modules: found by any spelling Windows accepts, exports bound
// through GetSymbol, the absent and export-missing switches with their
// Windows errors, references counted; file paths still reach the loader.
#include "Host/HostLibrary.h"

#include <gtest/gtest.h>

namespace {

int CreateAnswer(int v)
{
    return v * 2 + 1;
}

const HostLibraryExport kExports[] = {
    {"Direct3DCreate9", reinterpret_cast<void*>(&CreateAnswer)},
};

struct BuiltinScope {
    BuiltinScope() { HostLibraryRegisterBuiltin("d3d9.dll", kExports, 1); }
    ~BuiltinScope() { HostLibrarySetBuiltinState("d3d9.dll", HOST_LIBRARY_BUILTIN_PRESENT); }
};

TEST(HostLibraryBuiltin, LoadsByAnySpellingAndBindsItsExports)
{
    BuiltinScope scope;
    for (const char* spelling : {"d3d9.dll", "D3D9.DLL", "d3d9", "C:\\Windows\\System32\\d3d9.dll"}) {
        SCOPED_TRACE(spelling);
        HHostLibrary library = HostLibraryLoad(spelling);
        ASSERT_NE(library, nullptr) << HostLibraryLastError();
        using Create = int (*)(int);
        auto create = reinterpret_cast<Create>(HostLibraryGetSymbol(library, "Direct3DCreate9"));
        ASSERT_NE(create, nullptr);
        EXPECT_EQ(create(20), 41);
        HostSetLastError(0);
        EXPECT_EQ(HostLibraryGetSymbol(library, "Direct3DCreate8"), nullptr);
        EXPECT_EQ(HostGetLastError(), 127u);
        EXPECT_TRUE(HostLibraryFree(library));
    }
    // Every load was freed: one more free has nothing to drop.
    HHostLibrary library = HostLibraryLoad("d3d9.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(HostLibraryFree(library));
    EXPECT_FALSE(HostLibraryFree(library));
}

TEST(HostLibraryBuiltin, SwitchesGiveTheWindowsFailures)
{
    BuiltinScope scope;
    ASSERT_TRUE(HostLibrarySetBuiltinState("d3d9.dll", HOST_LIBRARY_BUILTIN_ABSENT));
    HostSetLastError(0);
    EXPECT_EQ(HostLibraryLoad("d3d9.dll"), nullptr);
    EXPECT_EQ(HostGetLastError(), 126u);
    EXPECT_STRNE(HostLibraryLastError(), "");

    ASSERT_TRUE(HostLibrarySetBuiltinState("D3D9", HOST_LIBRARY_BUILTIN_EXPORT_MISSING));
    HHostLibrary library = HostLibraryLoad("d3d9.dll");
    ASSERT_NE(library, nullptr);
    HostSetLastError(0);
    EXPECT_EQ(HostLibraryGetSymbol(library, "Direct3DCreate9"), nullptr);
    EXPECT_EQ(HostGetLastError(), 127u);

    // The switch applies to a handle already held.
    ASSERT_TRUE(HostLibrarySetBuiltinState("d3d9.dll", HOST_LIBRARY_BUILTIN_PRESENT));
    EXPECT_NE(HostLibraryGetSymbol(library, "Direct3DCreate9"), nullptr);
    EXPECT_TRUE(HostLibraryFree(library));
}

TEST(HostLibraryBuiltin, UnregisteredNamesAndFilesGoToTheLoader)
{
    // A switch set before registration neither registers the module nor
    // hides files of other names.
    ASSERT_TRUE(HostLibrarySetBuiltinState("ddraw.dll", HOST_LIBRARY_BUILTIN_EXPORT_MISSING));
    HostSetLastError(0);
    EXPECT_EQ(HostLibraryLoad("ddraw.dll"), nullptr);
    EXPECT_EQ(HostGetLastError(), 126u);
    HostLibrarySetBuiltinState("ddraw.dll", HOST_LIBRARY_BUILTIN_PRESENT);

    HHostLibrary libc = HostLibraryLoad("libc.so.6");
    ASSERT_NE(libc, nullptr) << HostLibraryLastError();
    EXPECT_NE(HostLibraryGetSymbol(libc, "strlen"), nullptr);
    EXPECT_TRUE(HostLibraryFree(libc));
}

} // namespace
