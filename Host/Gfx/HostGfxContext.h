// OpenGL contexts for the Direct3D stand-ins: headless through EGL on
// Mesa's surfaceless platform, or on a desktop window through SDL2; GL
// functions through libepoxy. Stands for the display driver's side of
// device creation.
//
// A context is made current on the thread that creates it and belongs to
// that thread. It records the GL features it found (core 4.5 down to 3.3);
// HOST_GFX_GL=33 caps them at 3.3 core on any driver, so the floor's paths
// can be tested anywhere. GL errors and (with HOST_GFX_GLDEBUG=1) every GL
// debug message reach the log through KHR_debug; errors also fail strict
// mode.
#pragma once

#include "Host/HostWindow.h"

#include <cstdint>

// What the context offers, as used by the Host.
struct HostGfxFeatures {
    uint32_t version;            // 45, 43, 33, ... (capped at 33 by HOST_GFX_GL=33)
    bool capped;                 // HOST_GFX_GL=33 was in force
    bool clipControl;            // glClipControl (0 ≤ z ≤ w depth)
    bool directStateAccess;      // 4.5 direct state access
    bool vertexAttribBinding;    // 4.3 separate vertex formats
    bool copyImage;              // glCopyImageSubData
    bool bufferStorage;          // glBufferStorage (persistent mapping)
    bool mirrorClampToEdge;      // MIRROR_CLAMP_TO_EDGE
    bool s3tc;                   // DXT1-5 textures
    bool debugOutput;            // KHR_debug
    bool rgb565;                 // the RGB565 internal format
    bool softwareSampling;       // a software renderer (llvmpipe, softpipe): it decodes a compressed
                                 // block on every texel fetch, so DXT textures are kept decoded there
    // How many of a pixel shader's constant registers its program may pass
    // as flat varyings instead of reading them from the constant block (0:
    // none; on llvmpipe the varying slots the program contract of
    // HostGfxProgram.h leaves free). llvmpipe's fragment shaders load a
    // uniform lane by lane, a gather with a bounds check per component (the
    // first lane may lie outside the triangle), which costs more than the
    // arithmetic reading it; a flat varying is one broadcast.
    uint32_t flatPixelConstants;
    int32_t maxTextureSize;
    int32_t maxTextureUnits;     // combined texture image units
    int32_t maxVertexAttribs;
};

struct HostGfxContext;

// Makes a context current on the calling thread: on `wnd`'s desktop window
// when `wnd` is non-null and the display runs on this thread
// (HostDisplayAttachGl), else headless. Null, with one log line "no
// OpenGL", when GL cannot be had (or a test scripted "GlContext" to fail).
HostGfxContext* HostGfxContextCreate(HHostWnd wnd);
// Destroys the context (current or not; it is made current first so its
// objects can go) and gives a window back (HostDisplayDetachGl). Owner thread.
void HostGfxContextDestroy(HostGfxContext* context);
// Makes the context current on the calling thread unless it already is;
// false when it cannot be (another thread owns it).
bool HostGfxContextMakeCurrent(HostGfxContext* context);
// The features recorded at creation.
const HostGfxFeatures* HostGfxContextFeatures(const HostGfxContext* context);
// The thread that created (owns) the context.
uint32_t HostGfxContextThread(const HostGfxContext* context);
// The window the context draws to, or null when headless.
HHostWnd HostGfxContextWindow(const HostGfxContext* context);
// Shows the window's default framebuffer (SDL_GL_SwapWindow); false when headless.
bool HostGfxContextSwap(HostGfxContext* context);
// The size in pixels of the window's default framebuffer; false when headless.
bool HostGfxContextDrawableSize(const HostGfxContext* context, int32_t* width, int32_t* height);
// Asks for swap interval 0 or 1 on the window; false when headless or when
// the driver refuses it (Xvfb's GLX does). Context current.
bool HostGfxContextSetSwapInterval(HostGfxContext* context, int32_t interval);
