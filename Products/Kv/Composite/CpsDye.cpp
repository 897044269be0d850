// CpsDye: capes and textures dyed with a cape record or a colour (the
// tabard control's and the gadgets' calls; ModelComposite.h).
#include <cstring>

#include "Engine/Model/ModelComposite.h"
#include "Products/Kv/Composite/CpsTex.h"

HGrTexture CompositeDyeTexture(uint32_t, uint32_t variant, const uint32_t* cape, uint32_t value) {
    // A cape texture: the emblem texture at the level of the variant, drawn
    // with the cape record and the colour value.
    if (cape == nullptr && value == 0)
        return nullptr;
    const uint32_t level = variant != 0 ? 1 : 0;
    const HGrTexture texture = CompositeCreateEmblemTexture(level);
    EmblemRecord record{};
    if (cape != nullptr)
        std::memcpy(&record, cape, sizeof(record));
    CompositeDrawEmblem(texture, level, value, cape != nullptr ? &record : nullptr);
    return texture;
}

void CompositeDyeTexture(HGrTexture texture, uint32_t level, const uint32_t* cape, uint32_t value) {
    if (texture == nullptr || (cape == nullptr && value == 0))
        return;
    EmblemRecord record{};
    if (cape != nullptr)
        std::memcpy(&record, cape, sizeof(record));
    CompositeDrawEmblem(texture, level, value, cape != nullptr ? &record : nullptr);
}
