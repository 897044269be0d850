// The hardware mouse cursor of the game window (Engine/Dx9/Dx9Cursor.h).
#include "Engine/Dx/dxint.h"
#include "Engine/Dx9/Dx9Cursor.h"
#include "Engine/Gr/GrDev.h"

void DxDevReleaseCursor(DxDevice* dev)
{
    Dx9CursorRelease(&dev->cursor, dev->window);
}

// Frees the old cursor first, so an id of GR_ID_NONE simply removes it.
void DxDevBuildCursor(DxDevice* dev)
{
    DxDevReleaseCursor(dev);
    if (dev->cursorTextureId == GR_ID_NONE)
        return;
    // Before the first successful reset currentMode has no format yet, so the adapter's mode
    // stands in.
    const uint32_t display = dev->currentMode.format ? dev->currentMode.format : dev->adapterMode.format;
    dev->cursor = Dx9CursorBuild(g_dxServices, dev->cursorTextureId, display, dev->cursorHotX, dev->cursorHotY,
                                 dev->window);
}
