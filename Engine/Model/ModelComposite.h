// ModelComposite: the composite characters' calls that the game-state
// clients make: the item client when an item changes or is placed, the
// character client for the own character's look, and the download manifests
// to expand composites into files.
#pragma once

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>
#include <vector>

// A player composite's equipment (68 bytes): its packed appearance word and
// up to five equipped item composites with their colours and dyes (0: not
// dyed); entries beyond count are 0.
struct CompositeEquipment {
    uint32_t appearance;
    uint32_t count;
    uint32_t composites[5];
    uint32_t colours[5];
    uint32_t dyes[5];
};
static_assert(sizeof(CompositeEquipment) == 68, "the equipment record's layout");

// Fills out from the player composite of handle (null: the local player's);
// 1 when there was one, else out is zeroed and 0 returned.
uint32_t CompositeGetEquipment(HHandle composite, CompositeEquipment* out);

// Every composite that wears the item takes the item's model block again
// (from the item client's ItCliGetItemModel).
void CompositeItemChanged(uint32_t item);
// Appends to files the file ids that the count item composites need.
void CompositeCollectItemFiles(uint32_t count, const uint32_t* itemCompositeIds, std::vector<uint32_t>* files);
// Appends to files the file ids of every composite entry (entries 1 to n - 1).
void CompositeCollectAllFiles(std::vector<uint32_t>* files);

// A cape texture dyed with a guild's cape data (7 words, or null for the
// default cape) and the caller's value; variant 1 is the cape of controls
// without the alternative style (drawn at half resolution), 0 the other.
// size is the width of the texture handed out: a mip level of the drawn
// cape, which keeps its shape (height half the width); a width that is no
// level of it is logged and the whole cape comes back. A new handle (the
// caller closes it), or null when none can be made.
HGrTexture CompositeDyeTexture(uint32_t size, uint32_t variant, const uint32_t* cape, uint32_t value);
// Dyes texture in place at resolution level 0-1 with a cape record (7
// words, or null) and colour index value (0: the record's own colours);
// nothing without either.
void CompositeDyeTexture(HGrTexture texture, uint32_t level, const uint32_t* cape, uint32_t value);

// The interface portrait texture of a model (an item icon): geometry is a
// model file id, or a composite id when flags bit 2 is set; the 16-bit
// colour and the 8-bit dye tint it. Never fails: a model without geometry
// gives a solid white texture. A new handle (the caller closes it).
HGrTexture LoadUiTexture(uint32_t geometry, uint32_t flags, uint32_t colour, uint32_t dye);
