// CpsDye: capes and textures dyed with a cape record or a colour (the
// tabard control's and the gadgets' calls; ModelComposite.h).
#include <cstring>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/ModelComposite.h"
#include "Products/Kv/Composite/CpsTex.h"
#include "Products/Kv/Text/ConstComposite.h"

namespace {

// The mip level of a cape of width capeWidth whose width is size, or -1
// when no level has that width.
int CpsCapeLevelOfWidth(uint32_t capeWidth, uint32_t size) {
    int level = 0;
    for (uint32_t w = capeWidth; w >= 8; w >>= 1, ++level)
        if (w == size)
            return level;
    return -1;
}

}  // namespace

HGrTexture CompositeDyeTexture(uint32_t size, uint32_t variant, const uint32_t* cape, uint32_t value) {
    // A cape texture: the emblem texture at the level of the variant, drawn
    // with the cape record and the colour value, then handed out at the
    // width the caller asked for (the cape keeps its shape, so the height
    // is half the width).
    if (cape == nullptr && value == 0)
        return nullptr;
    const uint32_t level = variant != 0 ? 1 : 0;
    const HGrTexture texture = CompositeCreateEmblemTexture(level);
    EmblemRecord record{};
    if (cape != nullptr)
        std::memcpy(&record, cape, sizeof(record));
    CompositeDrawEmblem(texture, level, value, cape != nullptr ? &record : nullptr);
    const ConstCompositeSize* full = ConstGetCompositeSize(COMPOSITE_BLIT_EMBLEM);
    const uint32_t capeWidth = full->width >> level;
    const uint32_t capeHeight = full->height >> level;
    if (size == capeWidth)
        return texture;
    const int mip = CpsCapeLevelOfWidth(capeWidth, size);
    if (mip < 0) {
        // Callers pass constants; an unusable width keeps the drawn cape.
        LogMsg(LOG_LEVEL_ERROR, "Cape texture width %u is not a level of the %u x %u cape", size, capeWidth, capeHeight);
        return texture;
    }
    const ImgSize small = {size, capeHeight >> mip};
    const HGrTexture out = GrTextureCreate(IMG_FORMAT_DXT5, &small, 0, GR_TEX_DYNAMIC);
    const GrTexelPos origin = {0, 0};
    const GrTexelRect whole = {0, 0, small.width, small.height};
    GrTextureBlt(out, &origin, texture, &whole, uint32_t(mip), 0);
    HandleClose(texture);
    return out;
}

void CompositeDyeTexture(HGrTexture texture, uint32_t level, const uint32_t* cape, uint32_t value) {
    if (texture == nullptr || (cape == nullptr && value == 0))
        return;
    EmblemRecord record{};
    if (cape != nullptr)
        std::memcpy(&record, cape, sizeof(record));
    CompositeDrawEmblem(texture, level, value, cape != nullptr ? &record : nullptr);
}
