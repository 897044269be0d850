// The texture module's entry points that the device, dispatch and frame code
// call (declared in Dx9Dev.h). They sit in a file of their own so that the
// device tests can link recording stand-ins of them while the texture tests
// exercise the module itself.
#include "Base/rtl/Ed.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Dx9Tex.h"
#include "Engine/Dx9/Dx9Util.h"
#include "Engine/Gr/GrDdi.h"

namespace {
constexpr const char* kSource = "Dx9Tex";
}

void Dx9TexReleaseAll(Dx9Device* dev, uint32_t all)
{
    if (all) {
        if (dev->textures)
            Dx9TexUnbindAll(dev);
        Dx9TexDestroyAll(dev);
    } else
        Dx9TexReleaseDefaultPool(dev);
}

void Dx9TexRecreateAll(Dx9Device* dev)
{
    Dx9TexProbeFormats(dev);
    Dx9TexRecreateMissing(dev);
}

void Dx9TexSetBaseLod(Dx9Device* dev, uint32_t base)
{
    Dx9TexApplyBaseLod(dev, base);
}

void Dx9TexRelease(Dx9Device* dev, uint32_t textureId)
{
    Dx9TexReleaseTexture(dev, textureId);
}

void Dx9TexMarkUsedList(Dx9Device* dev, const DdiTouchTextures* record)
{
    ED_ASSERT_MSG(dev, kSource);
    if (dev->lost || !dev->device)
        return;
    Dx9TexMarkUsedBits(dev, DdiTouchedWords(const_cast<DdiTouchTextures*>(record)), record->wordCount);
}

uint32_t Dx9TexUpdate(Dx9Device* dev, const DdiUpdateTexture* record)
{
    if (!dev->lost && dev->device)
        Dx9TexUpdateRect(dev, record->textureId, record->rect);
    return DDI_OK;
}

void Dx9TexEndFrame(Dx9Device* dev, uint32_t surfaceBytes)
{
    Dx9TexBalance(dev, surfaceBytes);
}

uint32_t Dx9TexGetSize(Dx9Device* dev, uint32_t textureId, uint32_t* width, uint32_t* height)
{
    return Dx9TexSizeOf(dev, textureId, width, height);
}

uint32_t Dx9TexGetSurface(Dx9Device* dev, uint32_t textureId, uint32_t level, uint32_t copy, uint32_t renderTarget,
                          IHostSurface9** surface, uint32_t* width, uint32_t* height)
{
    return Dx9TexGetRtSurface(dev, textureId, level, copy, renderTarget, surface, width, height);
}
