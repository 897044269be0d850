// CpsPlayer: the player composite and the flat composite calls around it.
//
// CICompositePlayer is the model of a player character: a skeleton model
// file chosen by race, sex and profession, onto which the geometry of up to
// sixteen pieces is combined and whose skin, armour and emblem textures are
// painted from the pieces' textures. Eight base components come from the
// appearance word (0 face, 2 hair, 3-6 body pieces, 7 the emblem) and eight
// item components from the equipped composite items, one per component
// index. Changes are recorded in masks (files changed, textures changed,
// pieces still waiting for their real textures) and applied by Update,
// which the pending pass runs once a frame.
//
// The composite's appearance must have assets somewhere: a race, sex or
// profession without them is replaced by the next one that has them
// (logged); without any at all the composite stands on an empty model.
//
// Main thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Model/ModelComposite.h"
#include "Products/Kv/Composite/CpsBase.h"
#include "Products/Kv/Composite/CpsData.h"

constexpr uint32_t COMPOSITE_NO_COMPONENT = 8;
constexpr uint8_t COMPOSITE_NO_FILE = 255;
constexpr uint32_t COMPOSITE_MAX_FILES = 16;
// The archive's cube texture, taken when the map has none.
constexpr uint32_t COMPOSITE_CUBE_FILE_ID = 296939;
// Creation flags of a player composite.
constexpr uint32_t COMPOSITE_CREATE_SKELETON2 = 0x1;   // skeleton list 2 instead of 1
constexpr uint32_t COMPOSITE_CREATE_FLAGS110 = 0x2;    // model flags 0x110 instead of 0x100
constexpr uint32_t COMPOSITE_CREATE_RENDERABLE = 0x4;  // only drawable part models are linked

class CICompositePlayer : public CIComposite {
public:
    CICompositePlayer(uint32_t createFlags, uint32_t level, uint32_t appearance, const float* position);
    ~CICompositePlayer() override;

    uint32_t GetItemClassFlags(uint32_t slot) override;
    void ApplySlot(uint32_t slot) override;
    void RefreshSlot(uint32_t slot) override;
    void RemoveSlot(uint32_t slot) override;
    bool Update() override;
    bool AcceptPartModel(HModel model) override;
    uint32_t GetProfession() override { return profession; }

    // Puts composite item id on with its colour, item flags and dye; 0 when
    // refused (logged).
    uint32_t SetItem(uint32_t id, uint32_t colour, uint32_t flags, uint32_t dye);
    // 1 when applied, 0 when profession, race or sex differ (nothing changes).
    uint32_t SetAppearance(uint32_t word, float* scale);
    void SetMasks(uint32_t showBase, uint32_t hideBase, uint32_t showItem, uint32_t hideItem);
    // Draws the profession's emblem with colour index (0: none) and record
    // (null: the plain style) into the emblem texture and puts the emblem piece on.
    void SetEmblem(uint32_t colourIndex, const EmblemRecord* record);
    void RemoveEmblem();
    void RemoveAllItems();
    void GetEquipment(CompositeEquipment* out) const;

    // The geometry file of item composite id for player's sex (null: sex 0).
    static uint32_t GetCompositeGeometry(uint32_t id, const CICompositePlayer* player);
    // A model of item by itself (never null: the empty model when it has none).
    static HModel CreateItemModel(const CICompositePlayer* player, uint32_t item, const float* position);

    uint32_t appearance = 0;
    CICompositeComponent base[COMPOSITE_COMPONENT_COUNT];
    uint32_t combineResults[COMPOSITE_MAX_FILES] = {};
    uint8_t itemFileIndex[COMPOSITE_COMPONENT_COUNT] = {};
    CICompositeComponent item[COMPOSITE_COMPONENT_COUNT];
    uint32_t filesChanged = 0xFFFF;
    uint32_t texturesChanged = 0xFFFF;
    uint32_t pendingTextures = 0;
    uint32_t baseVisible = 0xFFFF;
    uint32_t itemVisible = 0xFFFF;
    uint32_t createFlags = 0;
    uint32_t profession = 0;
    uint32_t level = 0;
    uint32_t race = 0;
    uint32_t sex = 0;
    float scale = 1.0f;

private:
    void CostumeVisibility();
    void BuildAppearance();
    void LoadComponent(CICompositeComponent* component, uint32_t id, uint32_t bit, bool report);
};

namespace Composite {
// 1 when composite id may be worn by profession (logged refusal otherwise).
uint32_t ValidateComposite(uint32_t profession, uint32_t id);
}  // namespace Composite

// The component index 0-7 of a composite id's kind (8: none).
uint32_t CompositeComponentOf(uint32_t id);
// The record of id, or null for 0 and ids beyond the record array.
const CompositeRecord* CompositeFindRecord(uint32_t id);
// Whether (race, sex, profession) has every asset a player needs; the
// first missing one is logged when log is set.
bool CompositeCheckAssets(uint32_t race, uint32_t sex, uint32_t profession, bool log);
// Finds a combination with assets, starting at *race, *sex, *profession,
// which receive it; false when none has them.
bool CompositeFindAssets(uint32_t* race, uint32_t* sex, uint32_t* profession);
// The height scale of an appearance word.
float CompositeHeightScale(uint32_t appearance);
// The skeleton file of (list 1 or 2, race, sex, profession), 0 when none.
uint32_t CompositeSkeletonFile(uint32_t list, uint32_t race, uint32_t sex, uint32_t profession);
// The local player composite (no new reference), or null.
CICompositePlayer* CompositeLocalPlayer();
// Makes next the local player composite; the previous one (its reference
// passes to the caller).
CICompositePlayer* CompositeExchangeLocalPlayer(CICompositePlayer* next);
// The player composite of a handle, or with null the local player's.
CICompositePlayer* CompositePlayerOrLocal(HHandle handle);
// Appends the file ids of record id to files: mode 1 takes the
// half-resolution id (+ 1) of texture fields; a DEV record adds nothing.
void CompositeCollectRecordFiles(uint32_t id, uint32_t mode, std::vector<uint32_t>* files);
