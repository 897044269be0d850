// SDL2, loaded when the desktop is first wanted: the functions the Host's
// desktop (HostDisplay) and its GL windows (HostGfxContext) call, found in
// the library at run time.
//
// The program does not link SDL2: a process that never shows a window (a
// server, a tool, most test programs) never loads it nor the fifty-odd
// libraries it pulls in (X11, Wayland, D-Bus, sound servers), which made
// every process start, and every end under the leak checker, slower.
// HostSdlInit (HostDisplay.h) loads it before SDL's first use; every other
// SDL call comes after a successful start. Host-internal header.
#pragma once

#include <SDL2/SDL.h>

// Each function: the member name and the library's symbol. SDL_BlitSurface
// is a macro for SDL_UpperBlit.
#define HOST_SDL_FUNCTIONS(X)                                          \
    X(BlitSurface, SDL_UpperBlit)                                      \
    X(CreateRGBSurfaceWithFormatFrom, SDL_CreateRGBSurfaceWithFormatFrom) \
    X(CreateWindow, SDL_CreateWindow)                                  \
    X(DestroyWindow, SDL_DestroyWindow)                                \
    X(FreeSurface, SDL_FreeSurface)                                    \
    X(GetDesktopDisplayMode, SDL_GetDesktopDisplayMode)                \
    X(GetDisplayBounds, SDL_GetDisplayBounds)                          \
    X(GetDisplayMode, SDL_GetDisplayMode)                              \
    X(GetError, SDL_GetError)                                          \
    X(GetMouseState, SDL_GetMouseState)                                \
    X(GetNumDisplayModes, SDL_GetNumDisplayModes)                      \
    X(GetWindowDisplayIndex, SDL_GetWindowDisplayIndex)                \
    X(GetWindowID, SDL_GetWindowID)                                    \
    X(GetWindowPosition, SDL_GetWindowPosition)                        \
    X(GetWindowSurface, SDL_GetWindowSurface)                          \
    X(HideWindow, SDL_HideWindow)                                      \
    X(InitSubSystem, SDL_InitSubSystem)                                \
    X(MinimizeWindow, SDL_MinimizeWindow)                              \
    X(PollEvent, SDL_PollEvent)                                        \
    X(Quit, SDL_Quit)                                                  \
    X(QuitSubSystem, SDL_QuitSubSystem)                                \
    X(RaiseWindow, SDL_RaiseWindow)                                    \
    X(RestoreWindow, SDL_RestoreWindow)                                \
    X(SetHint, SDL_SetHint)                                            \
    X(SetWindowBordered, SDL_SetWindowBordered)                        \
    X(SetWindowFullscreen, SDL_SetWindowFullscreen)                    \
    X(SetWindowPosition, SDL_SetWindowPosition)                        \
    X(SetWindowSize, SDL_SetWindowSize)                                \
    X(SetWindowTitle, SDL_SetWindowTitle)                              \
    X(ShowWindow, SDL_ShowWindow)                                      \
    X(TLSCleanup, SDL_TLSCleanup)                                      \
    X(UpdateWindowSurface, SDL_UpdateWindowSurface)                    \
    X(GL_CreateContext, SDL_GL_CreateContext)                          \
    X(GL_DeleteContext, SDL_GL_DeleteContext)                          \
    X(GL_GetCurrentContext, SDL_GL_GetCurrentContext)                  \
    X(GL_GetDrawableSize, SDL_GL_GetDrawableSize)                      \
    X(GL_MakeCurrent, SDL_GL_MakeCurrent)                              \
    X(GL_SetAttribute, SDL_GL_SetAttribute)                            \
    X(GL_SetSwapInterval, SDL_GL_SetSwapInterval)                      \
    X(GL_SwapWindow, SDL_GL_SwapWindow)

struct HostSdlApi {
#define HOST_SDL_MEMBER(member, symbol) decltype(&::symbol) member = nullptr;
    HOST_SDL_FUNCTIONS(HOST_SDL_MEMBER)
#undef HOST_SDL_MEMBER
};

// The library's file name (its run-time name, as the loader finds it).
inline constexpr const char kHostSdlLibrary[] = "libSDL2-2.0.so.0";

// Loads SDL2 once and finds every function; the table, or null (with one
// log line naming what is missing) when the library or a function cannot
// be found; a failed load is not retried. Thread-safe.
const HostSdlApi* HostSdlLoad();
// Loads the named library and finds every function, with no caching: a
// new table (the caller's to delete; the library stays loaded), or null
// with one log line. HostSdlLoad's worker.
HostSdlApi* HostSdlOpen(const char* library);
// The loaded table. Only after a HostSdlLoad that gave a table (that is,
// after a successful HostSdlInit).
const HostSdlApi& HostSdl();
// Whether a HostSdlLoad has begun in this process (the library may then make
// GL contexts current from inside its own calls). Lock-free; thread-safe.
bool HostSdlLoadStarted();
