// Contexts: headless EGL on llvmpipe with the features the Host relies on
// (capped at 3.3 by HOST_GFX_GL=33), a scripted "no GL" reported absent
// with one log line, a GL error failing strict mode, calls from another
// thread refused, and an SDL GL context on a visible window under Xvfb.
#include "HostGfxTestSupport.h"

#include "Host/HostDisplay.h"
#include "Host/HostGdi.h"
#include "Host/HostThread.h"
#include "Host/HostWindow.h"
#include "Host/Tests/HostTestSupport.h"
#include "Host/Tests/HostXvfb.h"

#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

bool Capped()
{
    const char* v = std::getenv("HOST_GFX_GL");
    return v != nullptr && std::strcmp(v, "33") == 0;
}

TEST_F(GfxTest, HeadlessContextHasTheFeaturesTheHostUses)
{
    const HostGfxFeatures& f = core_->features;
    EXPECT_GE(f.version, 33u);
    EXPECT_TRUE(f.s3tc);
    EXPECT_TRUE(f.debugOutput);
    EXPECT_GE(f.maxTextureSize, 4096);
    EXPECT_GE(f.maxTextureUnits, 32);
    if (Capped()) {
        EXPECT_EQ(f.version, 33u);
        EXPECT_TRUE(f.capped);
        EXPECT_FALSE(f.clipControl || f.directStateAccess || f.copyImage || f.bufferStorage || f.rgb565);
    } else {
        // Mesa's llvmpipe gives 4.5 core with clip control.
        EXPECT_EQ(f.version, 45u);
        EXPECT_TRUE(f.clipControl && f.directStateAccess && f.copyImage && f.bufferStorage && f.rgb565);
    }
    EXPECT_EQ(HostGfxContextWindow(core_->context), nullptr);
    EXPECT_FALSE(HostGfxContextSwap(core_->context));
}

TEST_F(GfxTest, AGlErrorFailsStrictMode)
{
    ExpectStrictErrors();
    ASSERT_TRUE(HostGfxCoreEnter(core_));
    glBindTexture(GL_TEXTURE_2D, 0xDEADu);   // not a name from glGenTextures: GL_INVALID_OPERATION
    const std::vector<std::string> errors = HostGfxTestStrictErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("GL error: ", 0), 0u) << errors[0];
}

TEST_F(GfxTest, CallsFromAnotherThreadAreRefused)
{
    ExpectStrictErrors();
    bool entered = true;
    HostHResult created = HOST_S_OK;
    std::thread other([&] {
        entered = HostGfxCoreEnter(core_);
        CHostGfxBuffer* buffer = nullptr;
        created = CHostGfxBuffer::Create(core_, false, 64, 0, 0, HOST_D3DPOOL_MANAGED, &buffer);
    });
    other.join();
    EXPECT_FALSE(entered);
    EXPECT_EQ(created, HOST_D3DERR_INVALIDCALL);
    EXPECT_EQ(HostGfxTestStrictErrors().size(), 2u);
    // The owner still works.
    EXPECT_TRUE(HostGfxCoreEnter(core_));
}

TEST_F(GfxTest, AResourceReleasedOnAnotherThreadGoesAtTheOwnersNextCall)
{
    CHostGfxTexture* texture = nullptr;
    ASSERT_EQ(CHostGfxTexture::Create(core_, false, 8, 8, 1, 0, HOST_D3DFMT_A8R8G8B8, HOST_D3DPOOL_MANAGED, &texture),
              HOST_S_OK);
    texture->PreLoad();
    EXPECT_GT(HostGfxCoreVideoMemoryUsed(core_), 0u);
    std::thread([&] { texture->Release(); }).join();
    EXPECT_EQ(core_->resources.size(), 1u);
    ASSERT_TRUE(HostGfxCoreEnter(core_));
    EXPECT_TRUE(core_->resources.empty());
    EXPECT_EQ(HostGfxCoreVideoMemoryUsed(core_), 0u);
}

TEST(GfxContext, ScriptedNoGlIsAbsentWithOneLogLine)
{
    HostGfxTestReset();
    HostGfxTestFail("GlContext", 1, HostHResult(HOST_E_FAIL));
    EXPECT_EQ(HostGfxCoreCreate(nullptr), nullptr);
    const std::string log = HostGfxTestLogText();
    EXPECT_EQ(log, "no OpenGL (scripted)\n");
    // The next creation is not scripted.
    HostGfxCore* core = HostGfxCoreCreate(nullptr);
    EXPECT_NE(core, nullptr);
    HostGfxCoreRelease(core);
    HostGfxTestReset();
}

TEST(GfxContext, VisibleWindowUnderXvfbGetsAnSdlGlContext)
{
    HostXvfb xvfb;
    HOST_XVFB_REQUIRE(xvfb);
    KvScopedEnv headless("KV_HEADLESS", nullptr);
    HostXvfbDisplay display;
    HostGfxTestReset();
    static const HostWndClass cls {"GfxContextTest", HostDefWindowProc, 0, 0};
    HostRegisterClass(&cls);
    HHostWnd wnd = HostCreateWindow(0, "GfxContextTest", "gl", HOST_WS_VISIBLE, 10, 20, 64, 48, nullptr, nullptr);
    ASSERT_NE(wnd, nullptr);
    ASSERT_TRUE(HostDisplayActive());
    HostGfxCore* core = HostGfxCoreCreate(wnd);
    ASSERT_NE(core, nullptr) << HostGfxTestLogText();
    EXPECT_EQ(HostGfxContextWindow(core->context), wnd);
    EXPECT_GE(core->features.version, 33u);
    // The window's default framebuffer, cleared and shown, reaches the screen.
    ASSERT_TRUE(HostGfxCoreEnter(core));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 64, 48);
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(HostGfxContextSwap(core->context));
    glFinish();
    HostPoint origin {};
    ASSERT_TRUE(HostDisplayGetClientOrigin(wnd, &origin));
    std::vector<uint8_t> shot;
    // The X server shows the swapped image once it has mapped the window and
    // handled the request: clear and swap until the screen shows it.
    const bool shown = WaitUntil(
        [&] {
            HostMsg msg {};
            while (HostPeekMessage(&msg, nullptr, 0, 0, HOST_PM_REMOVE))
                HostDispatchMessage(&msg);
            glClear(GL_COLOR_BUFFER_BIT);
            HostGfxContextSwap(core->context);
            glFinish();
            shot = xvfb.Screenshot(origin.x + 30, origin.y + 20, 1, 1);
            return shot.size() == 3 && shot[0] == 255 && shot[1] == 0 && shot[2] == 255;
        },
        10000);
    ASSERT_TRUE(shown) << "the screen never showed the cleared window";
    // While the device owns the window, GDI drawing is not presented over it.
    const auto paintGreen = [&] {
        HHostDc dc = HostGetDC(wnd);
        ASSERT_NE(dc, nullptr);
        const HostRect all {0, 0, 64, 48};
        HostFillRect(dc, &all, HostRgb(0, 255, 0));
        HostReleaseDC(wnd, dc);
    };
    paintGreen();
    shot = xvfb.Screenshot(origin.x + 30, origin.y + 20, 1, 1);
    ASSERT_EQ(shot.size(), 3u);
    EXPECT_EQ(shot[0], 255);
    EXPECT_EQ(shot[1], 0);
    EXPECT_EQ(shot[2], 255);
    // Once the device is gone the window is given back: GDI presents show again.
    HostGfxCoreRelease(core);
    const bool given = WaitUntil(
        [&] {
            paintGreen();
            HostMsg msg {};
            while (HostPeekMessage(&msg, nullptr, 0, 0, HOST_PM_REMOVE))
                HostDispatchMessage(&msg);
            shot = xvfb.Screenshot(origin.x + 30, origin.y + 20, 1, 1);
            return shot.size() == 3 && shot[0] == 0 && shot[1] == 255 && shot[2] == 0;
        },
        10000);
    EXPECT_TRUE(given) << "GDI drawing never showed after the device released the window";
    HostDestroyWindow(wnd);
    HostGfxTestReset();
}

} // namespace
