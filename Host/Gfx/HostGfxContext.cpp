// EGL and SDL2 GL contexts (see HostGfxContext.h).
//
// Headless: one EGL display on Mesa's surfaceless platform (or the device
// platform) is initialised at the first headless context and kept for the
// process, as a loaded driver is: terminating it unloads Mesa's driver,
// which takes with it the static data that still points at memory the
// driver keeps for the process, and leaves that memory unreachable. Contexts are configless (EGL_KHR_no_config_context)
// and current without a surface: all drawing goes to framebuffer objects.
// Versions are tried from 4.5 core down to 3.3 core.
//
// Windowed: HostDisplayAttachGl gives an SDL window made for GL; SDL makes
// a core context on it (GLX under X11). libepoxy serves either kind through
// the GL dispatch of the system's GL vendor library.
#include "Host/Gfx/HostGfxContext.h"

#include "Host/Gfx/HostGfxInject.h"
#include "Host/HostDisplay.h"
#include "Host/HostSdl.h"
#include "Host/HostThread.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

struct HostGfxContext {
    HHostWnd wnd = nullptr;
    SDL_Window* window = nullptr;
    SDL_GLContext sdlContext = nullptr;
    EGLContext eglContext = EGL_NO_CONTEXT;
    uint32_t thread = 0;
    uint64_t serial = 0;   // never reused, unlike the address
    HostGfxFeatures features {};
};

namespace {

// The serial of the context this thread last made current here (0: none
// known). Every make-current of the Host goes through this file, so, while
// the desktop's library is not loaded, a match means the context is still
// current and the GL library is not asked again (the vendor library's
// question costs a system call, once per draw). Once the desktop's library
// is loaded it can change the current context from inside its own calls
// (its window and GL probes), so the GL library is asked every time.
thread_local uint64_t tlsCurrent = 0;
std::atomic<uint64_t> gContextSerial {0};

struct EglState {
    std::mutex lock;
    EGLDisplay display = EGL_NO_DISPLAY;
    bool rendererLogged = false;
};

EglState& Egl()
{
    alignas(EglState) static unsigned char storage[sizeof(EglState)];
    static EglState* const state = new (storage) EglState();
    return *state;
}

bool EnvIs(const char* name, const char* value)
{
    const char* v = std::getenv(name);
    return v != nullptr && std::strcmp(v, value) == 0;
}

bool Capped()
{
    return EnvIs("HOST_GFX_GL", "33");
}

bool GlDebugWanted()
{
    const char* v = std::getenv("HOST_GFX_GLDEBUG");
    return v != nullptr && v[0] != '\0' && v[0] != '0';
}

// Versions to ask for, best first.
struct Version {
    int major, minor;
};
constexpr Version kVersions[] = {{4, 5}, {4, 3}, {4, 1}, {3, 3}};

// The surfaceless display, else the first EGL device's; EGL_NO_DISPLAY
// when neither exists. Called with the EGL lock held.
EGLDisplay OpenDisplay()
{
    EGLDisplay display = EGL_NO_DISPLAY;
    if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
        display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor))
        return display;
    if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_device")) {
        EGLDeviceEXT devices[4];
        EGLint count = 0;
        if (eglQueryDevicesEXT(4, devices, &count) && count > 0) {
            display = eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[0], nullptr);
            if (display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor))
                return display;
        }
    }
    return EGL_NO_DISPLAY;
}

bool CreateHeadless(HostGfxContext* c)
{
    EglState& e = Egl();
    std::lock_guard<std::mutex> guard(e.lock);
    if (e.display == EGL_NO_DISPLAY) {
        e.display = OpenDisplay();
        if (e.display == EGL_NO_DISPLAY)
            return false;
    }
    if (!epoxy_has_egl_extension(e.display, "EGL_KHR_no_config_context") ||
        !epoxy_has_egl_extension(e.display, "EGL_KHR_surfaceless_context") || !eglBindAPI(EGL_OPENGL_API))
        return false;
    for (const Version& v : kVersions) {
        if (Capped() && (v.major != 3 || v.minor != 3))
            continue;
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     v.major,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     v.minor,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_CONTEXT_OPENGL_DEBUG,
                                     GlDebugWanted() ? EGL_TRUE : EGL_FALSE,
                                     EGL_NONE};
        c->eglContext = eglCreateContext(e.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (c->eglContext != EGL_NO_CONTEXT)
            break;
    }
    if (c->eglContext == EGL_NO_CONTEXT ||
        !eglMakeCurrent(e.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c->eglContext)) {
        if (c->eglContext != EGL_NO_CONTEXT)
            eglDestroyContext(e.display, c->eglContext);
        c->eglContext = EGL_NO_CONTEXT;
        return false;
    }
    return true;
}

bool CreateWindowed(HostGfxContext* c, HHostWnd wnd)
{
    SDL_Window* window = HostDisplayAttachGl(wnd);
    if (window == nullptr)
        return false;
    for (const Version& v : kVersions) {
        if (Capped() && (v.major != 3 || v.minor != 3))
            continue;
        HostSdl().GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, v.major);
        HostSdl().GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, v.minor);
        HostSdl().GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        HostSdl().GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, GlDebugWanted() ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
        c->sdlContext = HostSdl().GL_CreateContext(window);
        if (c->sdlContext != nullptr)
            break;
    }
    if (c->sdlContext == nullptr || HostSdl().GL_MakeCurrent(window, c->sdlContext) != 0) {
        HostGfxLog("no GL context on the window: %s", HostSdl().GetError());
        if (c->sdlContext != nullptr)
            HostSdl().GL_DeleteContext(c->sdlContext);
        c->sdlContext = nullptr;
        HostDisplayDetachGl(wnd);
        return false;
    }
    c->wnd = wnd;
    c->window = window;
    return true;
}

void GLAPIENTRY OnDebugMessage(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                               const GLchar* message, const void* user)
{
    (void)source;
    (void)id;
    (void)severity;
    (void)user;
    const int n = length < 0 ? int(std::strlen(message)) : int(length);
    if (type == GL_DEBUG_TYPE_ERROR)
        HostGfxStrict("GL error: %.*s", n, message);
    else if (GlDebugWanted())
        HostGfxLog("GL: %.*s", n, message);
}

bool Has(const char* extension)
{
    return epoxy_has_gl_extension(extension);
}

void RecordFeatures(HostGfxContext* c)
{
    HostGfxFeatures& f = c->features;
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    const uint32_t real = uint32_t(major * 10 + minor);
    f.capped = Capped();
    f.version = f.capped ? std::min(real, 33u) : real;
    const bool full = !f.capped;
    f.clipControl = full && (real >= 45 || Has("GL_ARB_clip_control"));
    f.directStateAccess = full && (real >= 45 || Has("GL_ARB_direct_state_access"));
    f.vertexAttribBinding = full && (real >= 43 || Has("GL_ARB_vertex_attrib_binding"));
    f.copyImage = full && (real >= 43 || Has("GL_ARB_copy_image"));
    f.bufferStorage = full && (real >= 44 || Has("GL_ARB_buffer_storage"));
    f.mirrorClampToEdge = full && (real >= 44 || Has("GL_ARB_texture_mirror_clamp_to_edge") ||
                                   Has("GL_EXT_texture_mirror_clamp"));
    f.s3tc = Has("GL_EXT_texture_compression_s3tc");
    f.debugOutput = real >= 43 || Has("GL_KHR_debug");
    f.rgb565 = full && (real >= 41 || Has("GL_ARB_ES2_compatibility"));
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    f.softwareSampling = renderer != nullptr && (std::strstr(renderer, "llvmpipe") != nullptr ||
                                                 std::strstr(renderer, "softpipe") != nullptr);
    // The contract's varyings take 11 slots (vDiffuse, vSpecular, vTex[8],
    // vFog) and six clip distances two more.
    GLint varyings = 0;
    glGetIntegerv(GL_MAX_VARYING_COMPONENTS, &varyings);
    const bool llvmpipe = renderer != nullptr && std::strstr(renderer, "llvmpipe") != nullptr;
    f.flatPixelConstants = llvmpipe && varyings / 4 > 13 ? std::min(uint32_t(varyings / 4 - 13), 32u) : 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &f.maxTextureSize);
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &f.maxTextureUnits);
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &f.maxVertexAttribs);
    if (f.debugOutput) {
        glEnable(GL_DEBUG_OUTPUT);
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(OnDebugMessage, nullptr);
    }
    EglState& e = Egl();
    std::lock_guard<std::mutex> guard(e.lock);
    if (!e.rendererLogged) {
        e.rendererLogged = true;
        HostGfxLog("OpenGL %d.%d%s on %s (%s)", major, minor, f.capped ? " capped at 3.3" : "",
                   reinterpret_cast<const char*>(glGetString(GL_RENDERER)), c->window != nullptr ? "window" : "headless");
    }
}

} // namespace

HostGfxContext* HostGfxContextCreate(HHostWnd wnd)
{
    if (HostGfxInjectCall("GlContext") != HOST_S_OK) {
        HostGfxLog("no OpenGL (scripted)");
        return nullptr;
    }
    HostGfxContext* c = new HostGfxContext();
    c->thread = HostThreadGetCurrentId();
    c->serial = ++gContextSerial;
    // Creation makes the new context current (or, failing, may leave none).
    tlsCurrent = 0;
    const bool windowed = wnd != nullptr && CreateWindowed(c, wnd);
    if (wnd != nullptr && !windowed && HostDisplayActive())
        HostGfxLog("device window not shown on this thread's display: the device is headless");
    if (!windowed && !CreateHeadless(c)) {
        HostGfxLog("no OpenGL: %s", "neither a desktop window nor EGL gave a GL 3.3 core context");
        delete c;
        return nullptr;
    }
    tlsCurrent = c->serial;
    RecordFeatures(c);
    return c;
}

void HostGfxContextDestroy(HostGfxContext* c)
{
    if (c == nullptr)
        return;
    // Either path may leave this thread without a current context.
    tlsCurrent = 0;
    if (c->sdlContext != nullptr) {
        HostSdl().GL_MakeCurrent(nullptr, nullptr);
        HostSdl().GL_DeleteContext(c->sdlContext);
        HostDisplayDetachGl(c->wnd);
    } else {
        EglState& e = Egl();
        std::lock_guard<std::mutex> guard(e.lock);
        if (eglGetCurrentContext() == c->eglContext)
            eglMakeCurrent(e.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(e.display, c->eglContext);
    }
    delete c;
}

bool HostGfxContextMakeCurrent(HostGfxContext* c)
{
    if (c == nullptr || c->thread != HostThreadGetCurrentId())
        return false;
    if (tlsCurrent == c->serial && !HostSdlLoadStarted())
        return true;
    bool current = false;
    if (c->sdlContext != nullptr) {
        current = HostSdl().GL_GetCurrentContext() == c->sdlContext ||
                  HostSdl().GL_MakeCurrent(c->window, c->sdlContext) == 0;
    } else if (eglGetCurrentContext() == c->eglContext) {
        current = true;
    } else {
        EglState& e = Egl();
        std::lock_guard<std::mutex> guard(e.lock);
        current = eglMakeCurrent(e.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c->eglContext) == EGL_TRUE;
    }
    tlsCurrent = current ? c->serial : 0;
    return current;
}

const HostGfxFeatures* HostGfxContextFeatures(const HostGfxContext* c)
{
    return &c->features;
}

uint32_t HostGfxContextThread(const HostGfxContext* c)
{
    return c->thread;
}

HHostWnd HostGfxContextWindow(const HostGfxContext* c)
{
    return c->wnd;
}

bool HostGfxContextSwap(HostGfxContext* c)
{
    // The desktop window goes with the Host window: a destroyed one is not swapped.
    if (c == nullptr || c->window == nullptr || !HostIsWindow(c->wnd))
        return false;
    HostSdl().GL_SwapWindow(c->window);
    return true;
}

bool HostGfxContextDrawableSize(const HostGfxContext* c, int32_t* width, int32_t* height)
{
    if (c == nullptr || c->window == nullptr || !HostIsWindow(c->wnd))
        return false;
    HostSdl().GL_GetDrawableSize(c->window, width, height);
    return *width > 0 && *height > 0;
}

bool HostGfxContextSetSwapInterval(HostGfxContext* c, int32_t interval)
{
    if (c == nullptr || c->window == nullptr)
        return false;
    return HostSdl().GL_SetSwapInterval(interval) == 0;
}
