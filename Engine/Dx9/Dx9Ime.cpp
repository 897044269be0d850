// The input-method hooks of the game windows.
#include "Engine/Dx9/Dx9Ime.h"

#include "Base/rtl/Ed.h"

namespace {
// Value-initialised, so each entry starts out null. The functions below test an entry before
// calling through it.
DxImeHooks g_hooks{};
}   // namespace

void DxSetImeHooks(const DxImeHooks* hooks)
{
    // The whole table is replaced, so an entry left null in a new table also drops the hook
    // installed before it.
    g_hooks = hooks ? *hooks : DxImeHooks{};
}

void DxImeInitialize()
{
    if (g_hooks.initialize)
        g_hooks.initialize();
}

void DxImeAttachWindow(HHostWnd wnd)
{
    if (g_hooks.attachWindow)
        g_hooks.attachWindow(wnd);
}

void DxImeShutdown(HHostWnd wnd)
{
    if (g_hooks.shutdown)
        g_hooks.shutdown(wnd);
}

void DxImeSetFullscreen(bool fullScreen)
{
    if (g_hooks.setFullscreen)
        g_hooks.setFullscreen(fullScreen ? 1 : 0);
}

void DxImeCommand(HHostWnd wnd, uint32_t command, uint32_t a, uint32_t b)
{
    ED_ASSERT_MSG(command <= 6, "DxIme");
    // Commands 2 to 6 do not pass the window on, yet without one they are dropped too.
    if (!wnd)
        return;
    switch (command) {
    case 0:
        if (g_hooks.disable)
            g_hooks.disable(wnd);
        break;
    case 1:
        if (g_hooks.enable)
            g_hooks.enable(wnd);
        break;
    case 2:
        // Here `a` is the candidate list. Commands 3 and 4 add `b` as the index within it.
        if (g_hooks.closeCandidates)
            g_hooks.closeCandidates(a);
        break;
    case 3:
        if (g_hooks.selectCandidate)
            g_hooks.selectCandidate(a, b);
        break;
    case 4:
        if (g_hooks.selectCandidatePage)
            g_hooks.selectCandidatePage(a, b);
        break;
    case 5:
        if (g_hooks.cancelComposition)
            g_hooks.cancelComposition();
        break;
    // Command 6 has no case of its own and is handled here.
    default:
        if (g_hooks.completeComposition)
            g_hooks.completeComposition();
        break;
    }
}
