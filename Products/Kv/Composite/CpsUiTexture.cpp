// CpsUiTexture: the interface texture of a model or composite item, dyed
// through its mask (ModelComposite.h).
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/ModelCompositeApi.h"
#include "Engine/Model/ModelView.h"
#include "Products/Kv/Composite/CpsPlayer.h"
#include "Products/Kv/Text/ConstItemColor.h"

namespace {
constexpr uint32_t kUiTextureFlags = 0x70;
constexpr uint32_t kDefaultUiTexture = 54560;
constexpr uint32_t kDefaultUiMask = 54561;

// The white stand-in for a missing picture, made with the flags of every
// other interface texture (dynamic), so that a caller may adjust it as it
// adjusts a loaded one (a greyed book page picture).
HGrTexture WhiteUiTexture() {
    const uint32_t white = 0xFFFFFFFF;
    return GrBuildSolidTextureEx(&white, kUiTextureFlags);
}
}  // namespace

HGrTexture LoadUiTexture(uint32_t id, uint32_t flags, uint32_t colour, uint32_t dye) {
    uint32_t geometry = id;
    if ((flags & COMPOSITE_ITEM_COMPOSITE) != 0)
        geometry = CICompositePlayer::GetCompositeGeometry(id, CompositeLocalPlayer());
    if (geometry == 0) {
        LogMsg(LOG_LEVEL_ERROR, "LoadUiTexture(): Composite %u does not have geometry.", id);
        return WhiteUiTexture();
    }
    HGrTexture texture = nullptr;
    HGrTexture mask = nullptr;
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(geometry, name);
    MdlImpostorLoadImage(name, &texture, kUiTextureFlags, &mask, kUiTextureFlags);
    if (texture == nullptr) {
        ED_ASSERT(mask == nullptr);
        HandleCloseSafe(mask);
        mask = nullptr;
        char16_t defaultName[FILE_ID_NAME_CHARS];
        FileIdName(kDefaultUiTexture, defaultName);
        texture = GrTextureLoad(defaultName, kUiTextureFlags);
        FileIdName(kDefaultUiMask, defaultName);
        mask = GrTextureLoad(defaultName, kUiTextureFlags);
        LogMsg(LOG_LEVEL_ERROR, "LoadUiTexture(): Model (fileId = 0x%x) missing ui texture.", geometry);
        if (texture == nullptr) {
            // The default pair is downloaded content too: without it the
            // icon is white, as for an item without geometry.
            HandleCloseSafe(mask);
            return WhiteUiTexture();
        }
    }
    if (mask == nullptr || texture == nullptr)
        return texture;
    if (!ConstIsItemColorNone(colour, flags)) {
        ConstDyeParams params;
        ConstGetItemColorDefault(colour, flags, dye, &params);
        const HGrTexture dyed = GrTextureDuplicate(texture);
        GrTextureAdjust(dyed, params.p[0], params.p[1], params.p[2], params.p[3], params.p[4]);
        const GrTexelPos origin = {0, 0};
        GrTextureCopy(dyed, &origin, mask, 4);
        const ImgSize size = {64, 64};
        const HGrTexture out = GrTextureCreate(IMG_FORMAT_DXT3, &size, 0, kUiTextureFlags);
        GrTextureCopy(out, &origin, texture, 0);
        HandleClose(texture);
        GrTextureCopy(out, &origin, dyed, 3);
        HandleClose(dyed);
        texture = out;
    }
    HandleClose(mask);
    return texture;
}
