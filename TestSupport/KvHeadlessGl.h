// Makes the Host's graphics run headless on Mesa's llvmpipe, whatever the
// machine has (no display, software GL), so that pictures and timings do not
// depend on a developer's GPU or desktop. Called first in main, before any
// GL or display use.
#pragma once

#include <cstdlib>
#include <string>

// binaryDir (may be empty): the build folder, where Mesa's shader cache is kept.
inline void KvUseHeadlessGl(const std::string& binaryDir)
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("KV_HEADLESS", "1", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    // Two rendering threads unless set already (the test programs set one:
    // TestSupport/KvTestRun.cpp).
    setenv("LP_NUM_THREADS", "2", 0);
    if (!binaryDir.empty())
        setenv("MESA_SHADER_CACHE_DIR", (binaryDir + "/mesa-shader-cache").c_str(), 1);
}
