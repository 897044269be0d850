// CpsBase: the composite base class, components and the simple composites
// (CpsBase.h).
//
// Invariants: a composite is on the all-composites list from construction
// to destruction, and on the pending list exactly while its pending flag is
// set; each link position holds at most one part model, linked to the
// composite's model at the position's key; the texture caches are emptied
// when the last composite goes.
#include "Products/Kv/Composite/CpsBase.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/ModelCompositeNpc.h"
#include "Engine/Model/ModelCompositeSlot.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelView.h"
#include "Products/Kv/Composite/CpsData.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstCostume.h"
#include "Products/Kv/Text/ConstItemColor.h"

namespace {

// Head of a doubly linked list threaded through allPrev and allNext. The constructor inserts at
// the front, so a walk meets the newest composite first.
CIComposite* g_cpsAll = nullptr;
// Holds plain pointers without owning references, so the destructor has to take a composite out
// before its memory goes.
std::vector<CIComposite*> g_cpsPending;
uint32_t g_cpsLive = 0;

// Indexed by link position. Linking and unlinking a part must pass the same entry, so both sides
// read the key from here.
constexpr uint32_t kCpsLinkKeys[COMPOSITE_POSITIONS] = {0x0932B878, 0x5F19EA9B, 0x00009A20, 0x002AE38F};

// Tells whether an id can be turned into a model at once: not 0, top bit clear, and known to the
// archive. The group bounds are needed for the call but are not used here.
bool CpsModelHeld(uint32_t id) {
    uint32_t lowest = 0;
    uint32_t highest = 0;
    return id != 0 && (id & 0x80000000u) == 0 && ArchiveFileGroup(nullptr, id, &lowest, &highest);
}

HModel CpsCreatePlain(uint32_t fileId, const float* position, uint32_t flags, const HGrTexture* textures) {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(fileId, name);
    return ModelCreate(name, position, flags, textures);
}
}  // namespace

// The first composite of the all-composites list (CompositeItemChanged walks it).
CIComposite* CompositeFirst() { return g_cpsAll; }

// A plain model of an archive file (the part models, the NPC models).
HModel CompositeCreatePlainModel(uint32_t fileId, const float* position, uint32_t flags, const HGrTexture* textures) {
    return CpsCreatePlain(fileId, position, flags, textures);
}

// A new "HComposite" handle of a composite.
HHandle CompositeMakeHandle(CIComposite* composite) {
    return HandleCreate(composite, u"HComposite", COMPOSITE_HANDLE_KEY, nullptr, nullptr);
}

// ---- Components --------------------------------------------------------------------------------------

void CICompositeComponent::Set(uint32_t recordId, uint32_t sex, uint32_t level, uint32_t* substitute) {
    // The record pointer is used without a check because the lookup asserts on id 0 and on ids
    // past the table.
    const CompositeRecord* record = CompositeDataGetRecord(recordId);
    // Fields 0-4 serve sex 0 and fields 5-9 sex 1, so texture C (i = 2) is field 3 for sex 0 and
    // field 8 for sex 1.
    sexOffset = sex == 1 ? 5 : 0;
    // This assignment drops the old flags, including the substitute bits of the previous record,
    // before the loop below sets new ones. The two colours are left as they were.
    flags = ((record->header & COMPOSITE_HEADER_COMBINE) != 0 ? COMPONENT_COMBINE : 0) |
            (level == 1 ? COMPONENT_HALF : 0);
    // Item kinds are dyed where the record names a mask (B for texture A, D for texture C) or
    // where the header allows C without one. Kinds below 14 get both dye flags.
    if (CompositeHeaderKind(record->header) >= COMPOSITE_KIND_ITEM) {
        if (record->fields[2 + sexOffset] != 0)
            flags |= COMPONENT_DYE_A;
        if (record->fields[4 + sexOffset] != 0 || (record->header & COMPOSITE_HEADER_DYEABLE) != 0)
            flags |= COMPONENT_DYE_C;
    } else {
        flags |= COMPONENT_DYE_A | COMPONENT_DYE_C;
    }
    id = recordId;
    geometry = record->fields[0 + sexOffset];
    const uint32_t mode = (flags & COMPONENT_HALF) != 0 ? COMPOSITE_CACHE_HALF : COMPOSITE_CACHE_SUBSTITUTE;
    // The old texture is released before the field is tested, so a field of 0 leaves a null entry
    // and not the previous record's texture.
    for (uint32_t i = 0; i < 4; ++i) {
        HandleCloseSafe(textures[i]);
        textures[i] = nullptr;
        const uint32_t file = record->fields[1 + i + sexOffset];
        if (file == 0)
            continue;
        uint32_t sub = 0;
        textures[i] = CompositeCacheGetTexture(file, mode, &sub);
        if (sub != 0)
            flags |= 1u << (COMPONENT_SUB_SHIFT + i);
    }
    if (substitute != nullptr)
        *substitute = (flags & (15u << COMPONENT_SUB_SHIFT)) != 0 ? 1 : 0;
}

// Retries just the textures whose substitute bit is set, reading the same fields and the same mode
// as Set, and clears a bit once the real texture has arrived. Without any such bit it returns
// before touching the record table.
uint32_t CICompositeComponent::Refresh() {
    if ((flags & (15u << COMPONENT_SUB_SHIFT)) == 0)
        return 0;
    const CompositeRecord* record = CompositeDataGetRecord(id);
    const uint32_t mode = (flags & COMPONENT_HALF) != 0 ? COMPOSITE_CACHE_HALF : COMPOSITE_CACHE_SUBSTITUTE;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t bit = 1u << (COMPONENT_SUB_SHIFT + i);
        if ((flags & bit) == 0)
            continue;
        uint32_t sub = 0;
        const HGrTexture texture = CompositeCacheGetTexture(record->fields[1 + i + sexOffset], mode, &sub);
        // Either way one reference is given up: the old substitute when the real texture replaces
        // it, or the one just obtained when it is still a substitute.
        if (sub == 0) {
            HandleCloseSafe(textures[i]);
            textures[i] = texture;
            flags &= ~bit;
        } else {
            HandleClose(texture);
        }
    }
    return (flags & (15u << COMPONENT_SUB_SHIFT)) != 0 ? 1 : 0;
}

uint32_t CICompositeComponent::Geometry(uint32_t* keepsBase) const {
    if (keepsBase != nullptr)
        *keepsBase = (flags & COMPONENT_COMBINE) != 0 ? 1 : 0;
    return geometry;
}

// The component owns its colour objects, so the previous one is deleted first; deleting null on
// the first call does nothing.
void CICompositeComponent::SetColourA(const uint8_t* entry) {
    delete colourA;
    colourA = new CompositeColor(CompositeColor::FromEntry(entry));
}

void CICompositeComponent::SetColourB(const uint8_t* entry) {
    delete colourB;
    colourB = new CompositeColor(CompositeColor::FromEntry(entry));
}

void CICompositeComponent::SetColours(const float* params) {
    ConstDyeParams p;
    // Reads exactly five floats, so params must point to at least that many.
    std::copy(params, params + 5, p.p);
    delete colourA;
    delete colourB;
    // Two separate objects are made from the same parameters because colourA and colourB are
    // deleted independently.
    colourA = new CompositeColor(CompositeColor::FromParams(p));
    colourB = new CompositeColor(CompositeColor::FromParams(p));
}

// Puts the component back into its default state. Pointers are nulled after release, so the
// destructor can run this again after an explicit call without releasing anything twice.
void CICompositeComponent::Destroy() {
    flags = 0;
    sexOffset = 0;
    id = 0;
    geometry = 0;
    for (HGrTexture& texture : textures) {
        HandleCloseSafe(texture);
        texture = nullptr;
    }
    delete colourA;
    delete colourB;
    colourA = nullptr;
    colourB = nullptr;
}

// ---- The base class -------------------------------------------------------------------------------------

int32_t CompositeLinkPosition(uint32_t itemType) {
    switch (itemType) {
    case 5: case 12: case 15: case 35:
        return 0;
    case 1: case 2: case 6: case 22: case 26: case 27: case 28: case 36: case 42:
        return 1;
    case 16:
        return 2;
    case 24:
        return 3;
    case 32:
        return -1;
    default:
        return -2;
    }
}

uint32_t CompositeLinkKey(uint32_t position) {
    ED_ASSERT(position < COMPOSITE_POSITIONS);
    return kCpsLinkKeys[position];
}

float CompositePartScale(float fileScale, float modelScale, float height) {
    // A file scale other than exactly 1 wins outright and the height is not looked at.
    if (fileScale != 1.0f)
        return fileScale;
    const float d = modelScale * height;
    // Heights from 48 to 96 leave the part unscaled. Outside that band the quotient is already
    // beyond the clamp: 36 / 72 = 0.5 becomes 0.8, and 108 / 72 = 1.5 becomes 1.2.
    if (d < 48.0f || d > 96.0f)
        return std::clamp(d / 72.0f, 0.8f, 1.2f);
    return 1.0f;
}

ItemModelBlock CompositeReadItem(uint32_t item) {
    ItemModelBlock block{};
    ItCliItemModel model{};
    if (item == 0 || !ItCliGetItemModel(item, &model))
        return block;
    block.id = model.model;
    block.type = uint8_t(model.type);
    // The 16-byte block as the item record holds it: id, type byte, then the
    // byte the item client calls its model byte (the block's dye byte), the
    // model value (the colour word), the appearance word and the item's
    // 32-bit flags. A dyed item (bit 29 with a packed dye, or a colour other
    // than the none value) tints its part model.
    block.dye = uint8_t(model.flags);
    block.colour = uint16_t(model.colour);
    block.flags = model.itemFlags;
    return block;
}

// Member initialisers have already nulled both links, so the new head needs just its allNext set
// and the old head's allPrev pointed back.
CIComposite::CIComposite() {
    allNext = g_cpsAll;
    if (g_cpsAll != nullptr)
        g_cpsAll->allPrev = this;
    g_cpsAll = this;
    ++g_cpsLive;
}

// Parts are unlinked while the model handle is still held, then their own references are closed,
// then the model's. The caches are released last, after this composite has given up its handles.
CIComposite::~CIComposite() {
    for (uint32_t p = 0; p < COMPOSITE_POSITIONS; ++p)
        if (parts[p] != nullptr) {
            if (model != nullptr)
                ModelUnlinkModels(model, kCpsLinkKeys[p], parts[p]);
            HandleClose(parts[p]);
        }
    HandleCloseSafe(model);
    // The pending flag guarantees that the search finds an entry; erasing the end iterator would
    // be undefined.
    if (pending)
        g_cpsPending.erase(std::find(g_cpsPending.begin(), g_cpsPending.end(), this));
    if (allPrev != nullptr)
        allPrev->allNext = allNext;
    else
        g_cpsAll = allNext;
    if (allNext != nullptr)
        allNext->allPrev = allPrev;
    if (--g_cpsLive == 0)
        CompositeReleaseCaches();
}

// Answers from the part model that is shown for the slot, so it returns 0 until UpdateBase has
// built one. If the slot fills positions 0 and 1, the lower position with a part answers.
uint32_t CIComposite::GetItemClassFlags(uint32_t slot) {
    ED_ASSERT(slot < COMPOSITE_SLOTS);
    for (uint32_t p = 0; p < COMPOSITE_POSITIONS; ++p)
        if (positionSlots[p] == slot && parts[p] != nullptr)
            return ModelGetFlags(parts[p]);
    return 0;
}

// Reads the type from the stored block, so the new block must be in slots[slot] before this is
// called.
void CIComposite::ApplySlot(uint32_t slot) {
    const int32_t position = CompositeLinkPosition(slots[slot].type);
    if (position != -2)
        SetLinkSlot(position, slot);
}

// Rebuilds the positions already showing this slot without changing the assignment. The composite
// is queued even when no position shows it, and the next pass then finds nothing dirty.
void CIComposite::RefreshSlot(uint32_t slot) {
    for (uint32_t p = 0; p < COMPOSITE_POSITIONS; ++p)
        if (positionSlots[p] == slot)
            dirty |= 1u << p;
    MarkPending();
}

// The counterpart of ApplySlot: it needs the old block still in place, because its type tells
// which position to empty. Overwriting the block first would leave the old part linked.
void CIComposite::RemoveSlot(uint32_t slot) {
    const int32_t position = CompositeLinkPosition(slots[slot].type);
    if (position != -2)
        SetLinkSlot(position, COMPOSITE_NO_SLOT);
}

bool CIComposite::Update() { return UpdateBase(); }

bool CIComposite::AcceptPartModel(HModel) { return true; }

// 11 lies outside the range 1-10 that SetCostumeOverride accepts, so a composite that keeps this
// default gets no costume overrides.
uint32_t CIComposite::GetProfession() { return 11; }

// An entry already queued is moved to the back instead of being added twice, which keeps the list
// free of duplicates.
void CIComposite::MarkPending() {
    if (pending)
        g_cpsPending.erase(std::find(g_cpsPending.begin(), g_cpsPending.end(), this));
    g_cpsPending.push_back(this);
    pending = true;
}

void CIComposite::SetLinkSlot(int32_t position, uint32_t slot) {
    ED_ASSERT(position >= -1 && position < int32_t(COMPOSITE_POSITIONS));
    // Position -1 becomes the range 0 to 1, so a two-position item such as type 32 marks dirty
    // bits 0x1 and 0x2; position 2 gives the range 2 to 2 and marks 0x4.
    const uint32_t first = position == -1 ? 0 : uint32_t(position);
    const uint32_t last = position == -1 ? 1 : uint32_t(position);
    for (uint32_t p = first; p <= last; ++p) {
        positionSlots[p] = uint8_t(slot);
        dirty |= 1u << p;
        MarkPending();
    }
}

// Each dirty position is first stripped of its old part and then rebuilt from the slot assigned to
// it. A position whose slot is empty, whose file is not held or whose model is refused stays
// without a part, and the loop goes on to the next.
bool CIComposite::UpdateBase() {
    for (uint32_t p = 0; p < COMPOSITE_POSITIONS && dirty != 0; ++p) {
        const uint32_t bit = 1u << p;
        if ((dirty & bit) == 0)
            continue;
        // Cleared before the rebuild, since the early exits below would otherwise leave the bit
        // set and trip the assertion at the end.
        dirty &= ~bit;
        if (parts[p] != nullptr) {
            ModelUnlinkModels(model, kCpsLinkKeys[p], parts[p]);
            HandleClose(parts[p]);
            parts[p] = nullptr;
        }
        const uint32_t slot = positionSlots[p];
        if (slot == COMPOSITE_NO_SLOT || slots[slot].id == 0 || !CpsModelHeld(slots[slot].id))
            continue;
        const float origin[3] = {0, 0, 0};
        HModel part = CpsCreatePlain(slots[slot].id, origin, 2, nullptr);
        if (part == nullptr)
            continue;
        // A refused part has not been linked or stored yet, so its handle must be closed here; the
        // destructor would not find it.
        if (!AcceptPartModel(part)) {
            HandleClose(part);
            continue;
        }
        float radius = 0;
        float top = 0;
        float bottom = 0;
        // Cylinder height is read from the composite's model, not the part's, because the part is
        // scaled to fit its wearer.
        ModelGetVector(model, 0, &radius, &top, &bottom);
        ModelSetScale(part, CompositePartScale(ModelGetFileScale(model), ModelGetScale(model), top - bottom));
        ModelLinkModels(model, kCpsLinkKeys[p], part, 0);
        // From here parts[p] owns the handle, so the exits below that skip the dyeing leave a
        // linked, undyed part.
        parts[p] = part;
        const ItemModelBlock& block = slots[slot];
        if (ConstIsItemColorNone(block.colour, block.flags))
            continue;
        HGrTexture texture = nullptr;
        HGrTexture second = nullptr;
        ModelGetTexture(part, COMPOSITE_BLIT_ARMOR, &texture, &second);
        if (texture == nullptr) {
            LogMsg(LOG_LEVEL_ERROR,
                   "Linked item specifies a custom color but uses a model file %xthat does not define an armor "
                   "texture.",
                   block.id);
            HandleCloseSafe(second);
            continue;
        }
        // With a second texture the dye goes onto a duplicate, so that the original stays intact
        // until the copies below combine them. Without one, work is the same handle as texture,
        // which is why work is closed only inside the branch.
        const HGrTexture work = second != nullptr ? GrTextureDuplicate(texture) : texture;
        ConstDyeParams params;
        ConstGetItemColorDefault(block.colour, block.flags, block.dye, &params);
        GrTextureAdjust(work, params.p[0], params.p[1], params.p[2], params.p[3], params.p[4]);
        if (second != nullptr) {
            const GrTexelPos origin2 = {0, 0};
            GrTextureCopy(work, &origin2, second, 4);
            GrTextureCopy(texture, &origin2, work, 3);
            HandleClose(work);
            HandleClose(second);
        }
        // The part's handle was a reference of its own, which the changes
        // copied: the part takes the dyed texture back.
        ModelSetTexture(part, COMPOSITE_BLIT_ARMOR, texture);
        HandleClose(texture);
    }
    ED_ASSERT(dirty == 0);
    return true;
}

// Works out which model id a costume forces on the slot. Body slots look at the costume in slot 7
// and the head slot 4 at slot 8; slots 0 and 1 get 0. The result is also true for an unchanged but
// non-zero override, so SetPart does not take its early return while one is in force.
bool CIComposite::SetCostumeOverride(uint32_t slot, uint32_t item) {
    ED_ASSERT(slot < COMPOSITE_SLOTS);
    const uint32_t profession = GetProfession();
    if (profession < 1 || profession > 10)
        return false;
    uint32_t value = 0;
    if (slot == 7 || slot == 8) {
        // The costume being put on: its own record id (the slot record
        // still holds the previous item's).
        value = item != 0 ? CompositeReadItem(item).id : 0;
    } else if (slot == 2 || slot == 3 || slot == 5 || slot == 6) {
        // The costume's item and block must already be stored, as its row is looked up from them.
        // Slots 5, 3, 6 and 2 take columns 0, 1, 2 and 3, and professions 1-10 become indexes 0-9.
        if (items[7] != 0) {
            const uint32_t row = ConstGetCostumeSetValue(slots[7].id, 0);
            const uint32_t column = slot == 2 ? 3 : slot == 3 ? 1 : slot == 5 ? 0 : 2;
            if (row != 0)
                value = ConstGetCostumeSetEntry(row, column, profession - 1);
        }
    } else if (slot == 4) {
        if (items[8] != 0) {
            const uint32_t row = ConstGetCostumeValue(slots[8].id, 0);
            if (row != 0)
                value = ConstGetCostumeEntry(row, profession - 1);
        }
    }
    const bool changed = value != overrides[slot];
    overrides[slot] = value;
    return changed || value != 0;
}

// Runs SetPart again with the items the covered slots already hold, so their overrides are
// recomputed against the costume now stored. This nests one level deep, because none of the
// covered slots is 7 or 8.
void CIComposite::ReapplyCostumePieces(uint32_t slot) {
    static constexpr uint32_t kBody[] = {5, 3, 6, 2};
    if (slot == 8) {
        SetPart(4, items[4], 0);
    } else if (slot == 7) {
        for (uint32_t covered : kBody)
            SetPart(covered, items[covered], 0);
    }
}

// Equips, recolours or clears a slot. The override is computed first because it can give an empty
// slot something to show: item 0 with a costume override still takes the first branch.
void CIComposite::SetPart(uint32_t slot, uint32_t item, uint32_t dye) {
    ED_ASSERT(slot < COMPOSITE_SLOTS);
    const uint32_t before = overrides[slot];
    const bool news = SetCostumeOverride(slot, item);
    const bool overrideChanged = overrides[slot] != before;
    const uint32_t override = overrides[slot];
    if (item != 0 || override != 0) {
        ItemModelBlock block = CompositeReadItem(item);
        if (override != 0) {
            block.id = override;
            block.flags |= COMPOSITE_ITEM_OVERRIDE;
            // A covered slot takes the costume's dye and colour in place of its own and ignores
            // the dye argument; a costume slot itself accepts that argument as its colour.
            if (slot != 7 && slot != 8) {
                const ItemModelBlock& costume = slots[slot == 4 ? 8 : 7];
                block.dye = costume.dye;
                block.colour = costume.colour;
            } else if (dye != 0) {
                block.colour = uint16_t(dye);
            }
        } else if (dye != 0) {
            block.flags |= COMPOSITE_ITEM_PACKED_DYE;
            block.colour = uint16_t(dye);
        }
        const bool changed = (block.flags & COMPOSITE_ITEM_PACKED_DYE) != (slots[slot].flags & COMPOSITE_ITEM_PACKED_DYE) ||
                             block.colour != slots[slot].colour;
        if (item == items[slot] && !changed && !news)
            return;
        // The same item with a new colour keeps its link positions, so replacing the block and
        // marking them for rebuild is enough.
        if (item == items[slot] && !news) {
            slots[slot] = block;
            RefreshSlot(slot);
        } else {
            // RemoveSlot runs against the old block and ApplySlot against the new one. If a type 5
            // item is replaced by a type 16 item, position 0 is emptied and position 2 filled.
            if (items[slot] != 0 || slots[slot].id != 0)
                RemoveSlot(slot);
            items[slot] = item;
            slots[slot] = block;
            ApplySlot(slot);
        }
    } else {
        if (items[slot] == 0 && slots[slot].id == 0 && !overrideChanged)
            return;
        RemoveSlot(slot);
        slots[slot] = ItemModelBlock{};
        items[slot] = 0;
    }
    // Comes after the slot is stored, since the covered pieces read items and slots of the
    // costume. Taking a costume off passes here too, which drops their overrides and brings their
    // own items back.
    if ((news || overrideChanged) && (slot == 7 || slot == 8))
        ReapplyCostumePieces(slot);
}

// Reads the item again for each slot that holds it. The stored override is put back over the fresh
// id rather than recomputed.
void CIComposite::ItemChanged(uint32_t item) {
    for (uint32_t slot = 0; slot < COMPOSITE_SLOTS; ++slot) {
        if (items[slot] != item)
            continue;
        ItemModelBlock block = CompositeReadItem(item);
        if (overrides[slot] != 0) {
            block.id = overrides[slot];
            block.flags |= COMPOSITE_ITEM_OVERRIDE;
        }
        slots[slot] = block;
        if (slot == 8) {
            slots[4].dye = block.dye;
            slots[4].colour = block.colour;
            RefreshSlot(4);
        } else if (slot == 7) {
            // A costume's new colour is pushed to the four body slots it covers, and each is
            // refreshed so that its part is rebuilt.
            for (uint32_t covered : {5u, 3u, 6u, 2u}) {
                slots[covered].dye = block.dye;
                slots[covered].colour = block.colour;
                RefreshSlot(covered);
            }
        } else if (overrides[slot] != 0) {
            const ItemModelBlock& costume = slots[slot == 4 ? 8 : 7];
            slots[slot].dye = costume.dye;
            slots[slot].colour = costume.colour;
        }
        RefreshSlot(slot);
    }
}

// ---- Lists and handles --------------------------------------------------------------------------------

CIComposite* CompositeFromHandle(HHandle handle) {
    return handle != nullptr ? HandleGetAs<CIComposite>(handle, COMPOSITE_HANDLE_KEY) : nullptr;
}

uint32_t CompositeRunPending() {
    // Updates may mark composites pending again; each one present at the
    // start runs once.
    const std::vector<CIComposite*> snapshot = g_cpsPending;
    for (CIComposite* composite : snapshot) {
        // An earlier update in this pass may have taken a composite off the list, for instance by
        // destroying it. Comparing the pointer with the live list first avoids calling through a
        // stale one.
        if (std::find(g_cpsPending.begin(), g_cpsPending.end(), composite) == g_cpsPending.end())
            continue;
        // Both conditions are needed: an update that reports done but leaves a dirty bit keeps its
        // place and runs again in the next pass.
        if (composite->Update() && composite->dirty == 0) {
            // The position is searched anew because Update may have reordered or reallocated the
            // list.
            g_cpsPending.erase(std::find(g_cpsPending.begin(), g_cpsPending.end(), composite));
            composite->pending = false;
        }
    }
    return uint32_t(g_cpsPending.size());
}

uint32_t CompositePendingCount() { return uint32_t(g_cpsPending.size()); }
uint32_t CompositeLiveCount() { return g_cpsLive; }

