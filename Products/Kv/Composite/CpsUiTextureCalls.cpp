// CpsUiTextureCalls: the interface textures of model files, items and
// dyed ids (ModelCompositeApi.h).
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

// Each call here turns its arguments into one LoadUiTexture call, which finds the picture and dyes
// it through its mask.
HGrTexture CompositeLoadUiTexture(uint32_t modelFileId) {
    ED_ASSERT(modelFileId != 0);
    return LoadUiTexture(modelFileId, COMPOSITE_ITEM_PACKED_DYE, 0, 0);
}

HGrTexture CompositeLoadItemUiTexture(uint32_t item) {
    ED_ASSERT(item != 0);
    // The block's flags go on unchanged, so the item's own data decides whether its id is looked
    // up as a composite or used as the model file.
    const ItemModelBlock block = CompositeReadItem(item);
    return LoadUiTexture(block.id, block.flags, block.colour, block.dye);
}

HGrTexture CompositeLoadModelUiTexture(uint32_t id, uint32_t flags) {
    // Id 0 passes without the composite bit; LoadUiTexture then logs an error and returns the
    // white texture.
    ED_ASSERT(id != 0 || (flags & COMPOSITE_ITEM_COMPOSITE) == 0);
    return LoadUiTexture(id, flags | COMPOSITE_ITEM_PACKED_DYE, 0, 0);
}

HGrTexture CompositeLoadDyedUiTexture(uint32_t id, uint32_t flags, uint32_t colour, uint32_t dye) {
    ED_ASSERT(id != 0 || (flags & COMPOSITE_ITEM_COMPOSITE) == 0);
    // The packed-dye bit is added whatever the caller's flags hold, and goes on to the colour
    // lookup.
    return LoadUiTexture(id, flags | COMPOSITE_ITEM_PACKED_DYE, colour, dye);
}
