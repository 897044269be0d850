// ModelCompositeApi: the player composites' calls beyond the character
// models': start-up and reset, the visibility masks, the emblem, the
// geometry and model of a composite item, the kind test and the interface
// textures of models and items.
#pragma once

#include <cstdint>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/Model.h"

// Empties the composite texture caches and drops the local player composite.
void CompositeReset();
// Base mask = (mask AND NOT hideBase) OR showBase, the item mask likewise
// (16 bits each); changed components are built again at the next update.
void CompositeSetVisibility(HHandle composite, uint32_t showBase, uint32_t hideBase, uint32_t showItem,
                            uint32_t hideItem);
// Draws the profession's emblem in colour index (1-7) and puts it on.
void CompositeSetEmblem(HHandle composite, uint32_t colourIndex);
// Draws a guild's emblem record (7 words: background, pattern and emblem
// colours, style, pattern, emblem, border) with colour index (0: the
// record's own colours) and puts it on.
void CompositeSetEmblemRecord(HHandle composite, const uint32_t* record, uint32_t colourIndex);
// Takes the emblem off.
void CompositeRemoveEmblem(HHandle composite);
// The geometry file of item composite id for the local player (0: none).
uint32_t CompositeGetItemGeometry(uint32_t compositeId);
// The model of a composite item by itself (a new handle), null for an item
// that is not a composite item.
HModel CompositeCreateItemModel(uint32_t item, const float* position);
// 1 when id is inside the composite data and of that kind and profession.
uint32_t CompositeIsKindFor(uint32_t id, uint32_t profession, uint32_t kind);
// LoadUiTexture of a model file, of an item's model block, of an id with
// flags, and of an id with flags, colour and dye (new handles).
HGrTexture CompositeLoadUiTexture(uint32_t modelFileId);
HGrTexture CompositeLoadItemUiTexture(uint32_t item);
HGrTexture CompositeLoadModelUiTexture(uint32_t id, uint32_t flags);
HGrTexture CompositeLoadDyedUiTexture(uint32_t id, uint32_t flags, uint32_t colour, uint32_t dye);
