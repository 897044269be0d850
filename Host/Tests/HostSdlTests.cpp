// SDL2 is loaded on the desktop's first start, not with the program: a
// process that shows no window never maps it; a library that is missing or
// lacks a function gives no table and one log line.
#include "Host/HostSdl.h"
#include "TestSupport/KvTest.h"

#include <dlfcn.h>

#include <string>

namespace {

bool SdlLibraryMapped()
{
    void* handle = dlopen(kHostSdlLibrary, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
        dlclose(handle);
    return handle != nullptr;
}

// Taken before main: whether starting the program mapped the library.
const bool g_sdlMappedAtProgramStart = SdlLibraryMapped();

} // namespace

TEST(HostSdlTest, TheLibraryIsLoadedOnFirstUseOnly)
{
    EXPECT_FALSE(g_sdlMappedAtProgramStart) << kHostSdlLibrary << " was loaded with the program";
    const HostSdlApi* api = HostSdlLoad();
    ASSERT_NE(api, nullptr);
    EXPECT_TRUE(SdlLibraryMapped());
    EXPECT_EQ(api, HostSdlLoad());
    EXPECT_EQ(api, &HostSdl());
    // The table holds the library's own functions.
    void* handle = dlopen(kHostSdlLibrary, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(api->BlitSurface), dlsym(handle, "SDL_UpperBlit"));
    EXPECT_EQ(reinterpret_cast<void*>(api->GL_SwapWindow), dlsym(handle, "SDL_GL_SwapWindow"));
    dlclose(handle);
}

TEST(HostSdlTest, AMissingOrIncompleteLibraryGivesNoTableAndOneLogLine)
{
    struct Case {
        const char* library;
        const char* logged;
    };
    const Case cases[] = {
        {"libkv-absent-sdl.so.0", "[Sdl] cannot load libkv-absent-sdl.so.0: "},
        // A real library that is not SDL: the first function it lacks is named.
        {"libz.so.1", "[Sdl] libz.so.1 has no SDL_UpperBlit: the desktop stays off\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        testing::internal::CaptureStderr();
        HostSdlApi* api = HostSdlOpen(c.library);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(api, nullptr);
        EXPECT_EQ(log.rfind(c.logged, 0), 0u) << log;
        delete api;
    }
}
