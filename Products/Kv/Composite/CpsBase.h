// CpsBase: the composite base class and the simple composites.
//
// CIComposite owns a composite's model, its nine equipment slots (4 head,
// 2 3 5 6 body, 7 body costume, 8 head costume) with the item model block of
// each, the costume overrides that costume items impose on other slots, and
// up to four linked part models (weapons and the like) at the link
// positions 0-3. Every composite is on the all-composites list; a changed
// one is on the pending list, which CompositeUpdate works off once a frame
// (a composite leaves it when its update reports done).
//
// CICompositeMonster is the simple composite behind "HComposite": NPCs and
// monsters built from one model file (optionally with the agent's composite
// ids combined into it, a cached hue-shifted skin and a scale), and
// model-file composites with a second file combined in. Its profession is
// 11, so costume overrides never apply to it.
//
// CICompositeComponent is one piece of a player composite: a record of the
// composite data file with its geometry, four textures and two colours.
//
// Main thread only; the lists are not locked. Slot and position indexes out
// of range are programming errors (callers pass constants).
#pragma once

#include <cstdint>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelCompositeNpc.h"
#include "Products/Kv/Composite/CpsTex.h"

// The access key of "HComposite" and "HCompositePlayer" handles.
constexpr uint32_t COMPOSITE_HANDLE_KEY = HandleKey("comp");
constexpr uint32_t COMPOSITE_SLOTS = 9;
constexpr uint32_t COMPOSITE_POSITIONS = 4;
constexpr uint32_t COMPOSITE_NO_SLOT = 9;
// Flags of an item model block.
constexpr uint32_t COMPOSITE_ITEM_COMPOSITE = 0x4;
constexpr uint32_t COMPOSITE_ITEM_PACKED_DYE = 0x20000000;
constexpr uint32_t COMPOSITE_ITEM_OVERRIDE = 0x20000006;

// An item's model block: model file id or composite id, item type, dye,
// colour, a reserved word, flags (bit 2 composite item, bit 29 packed dye).
struct ItemModelBlock {
    uint32_t id;
    uint8_t type;
    uint8_t dye;
    uint16_t colour;
    uint32_t reserved;
    uint32_t flags;
};
static_assert(sizeof(ItemModelBlock) == 16, "the item model block's layout");

// Component flags.
constexpr uint32_t COMPONENT_DYE_A = 0x1;     // texture A dyed through mask B
constexpr uint32_t COMPONENT_DYE_C = 0x2;     // texture C dyed through mask D
constexpr uint32_t COMPONENT_HALF = 0x8;      // half-resolution textures
constexpr uint32_t COMPONENT_COMBINE = 0x10;  // combined together with the base piece
constexpr uint32_t COMPONENT_SUB_SHIFT = 5;   // bits 5-8: texture A-D is a substitute

struct CICompositeComponent {
    uint32_t flags = 0;
    uint32_t sexOffset = 0;
    uint32_t id = 0;
    uint32_t geometry = 0;
    HGrTexture textures[4] = {};   // A, B, C, D
    CompositeColor* colourA = nullptr;
    CompositeColor* colourB = nullptr;

    CICompositeComponent() = default;
    CICompositeComponent(const CICompositeComponent&) = delete;
    CICompositeComponent& operator=(const CICompositeComponent&) = delete;
    ~CICompositeComponent() { Destroy(); }

    // Takes record id (not 0) for sex at level 0-1; *substitute tells whether
    // any texture is a low-resolution substitute.
    void Set(uint32_t id, uint32_t sex, uint32_t level, uint32_t* substitute);
    // Asks the cache again for every substitute; 1 while any remains.
    uint32_t Refresh();
    // The geometry file; *keepsBase whether it combines with the base piece.
    uint32_t Geometry(uint32_t* keepsBase) const;
    void SetColourA(const uint8_t* entry);
    void SetColourB(const uint8_t* entry);
    // Both colours from five adjustment floats.
    void SetColours(const float* params);
    void Destroy();
};

class CIComposite : public CRefCounted {
public:
    CIComposite();
    ~CIComposite() override;

    // Virtual operations.
    virtual uint32_t GetItemClassFlags(uint32_t slot);
    virtual void ApplySlot(uint32_t slot);
    virtual void RefreshSlot(uint32_t slot);
    virtual void RemoveSlot(uint32_t slot);
    virtual bool Update();
    virtual bool AcceptPartModel(HModel model);
    virtual uint32_t GetProfession();

    // The base update: rebuilds the dirty link positions; always done.
    bool UpdateBase();
    void MarkPending();
    // Position 0-3, or -1 for positions 0 and 1: shows slot (9: none).
    void SetLinkSlot(int32_t position, uint32_t slot);
    void SetPart(uint32_t slot, uint32_t item, uint32_t dye);
    // Recomputes the override of slot, about to hold item; whether it
    // changed or is set ("news").
    bool SetCostumeOverride(uint32_t slot, uint32_t item);
    void ItemChanged(uint32_t item);

    HModel model = nullptr;
    uint32_t dirty = 0;
    HModel parts[COMPOSITE_POSITIONS] = {};
    uint8_t positionSlots[COMPOSITE_POSITIONS] = {9, 9, 9, 9};
    ItemModelBlock slots[COMPOSITE_SLOTS] = {};
    uint32_t items[COMPOSITE_SLOTS] = {};
    uint32_t overrides[COMPOSITE_SLOTS] = {};
    CIComposite* allPrev = nullptr;
    CIComposite* allNext = nullptr;
    bool pending = false;

private:
    void ReapplyCostumePieces(uint32_t slot);
};

class CICompositeMonster : public CIComposite {
public:
    uint32_t GetProfession() override { return 11; }
};

// The link position of an item type: 0-3, -1 for 0 and 1, -2 for none.
int32_t CompositeLinkPosition(uint32_t itemType);
// The link-location key of position 0-3.
uint32_t CompositeLinkKey(uint32_t position);
// The scale of a part model on a composite model of file scale fileScale,
// instance scale and height (top - bottom of its cylinder 0).
float CompositePartScale(float fileScale, float modelScale, float height);
// The item model block of item (zeros for 0 or an unknown item).
ItemModelBlock CompositeReadItem(uint32_t item);
// The composite behind a handle (either kind), or null.
CIComposite* CompositeFromHandle(HHandle handle);
// Runs the pending pass; the number of composites still pending.
uint32_t CompositeRunPending();
uint32_t CompositePendingCount();
uint32_t CompositeLiveCount();

// The first of the all-composites list (each links to the next).
CIComposite* CompositeFirst();
// A new "HComposite" handle of a composite (one reference).
HHandle CompositeMakeHandle(CIComposite* composite);
// A plain model of archive file fileId.
HModel CompositeCreatePlainModel(uint32_t fileId, const float* position, uint32_t flags, const HGrTexture* textures);

// NPC models: the composite ids read of an agent (at most 8 are read; with
// 8 the list is logged as truncated and 7 are kept), the geometry files of
// composite ids (ids outside the data file are logged and skipped), the
// flags word of the agent's name record, and the agent's model of file
// fileId with blit textures (model flags 4 in the special mode on instance
// type 0; its composite ids combined in; sort layer 1).
constexpr uint32_t COMPOSITE_NPC_IDS = 8;
uint32_t CompositeReadNpcIds(uint32_t agent, uint32_t* ids);
uint32_t CompositeNpcGeometryFiles(const uint32_t* ids, uint32_t count, uint32_t* files);
uint32_t CompositeAgentFlags(uint32_t agent);
HModel CompositeCreateAgentModel(uint32_t agent, uint32_t fileId, const float* position, const HGrTexture* textures);
// The NPC model of agent with name id (never null unless the file is bad).
HModel CompositeCreateNpcModel(uint32_t agent, uint32_t nameId, const float* position);
