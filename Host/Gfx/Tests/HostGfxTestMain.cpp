// The test program's entry: every GL test runs headless on Mesa's llvmpipe,
// whatever the machine has, so results do not depend on a developer's GPU
// or desktop. The window test starts its own X server (HostXvfb.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "TestSupport/KvHeadlessGl.h"

// SDL's video start (the window test) opens a D-Bus connection whose library
// keeps one internal buffer to the end of the process; that is not ours to
// free. Nothing else is suppressed.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

int main(int argc, char** argv)
{
    // Mesa's shader cache stays inside the build folder.
    KvUseHeadlessGl(KV_BINARY_DIR);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
