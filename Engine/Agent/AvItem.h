// AvItem: the item avatar IAgentView::CItemAvatar (kind 1024), the shown copy
// of an item lying on the ground: the item's model, a glow around it, a
// label with the owner's name, the drop effect that carries a dropped item
// to the ground and the sounds of landing and pickup. Items a character or
// gadget drops stay hidden until the dropper releases them; an item being
// picked up stays until the picker's animation reaches the pickup moment.
//
// The module's units: AvItem.cpp (the avatar, creation and the entries of
// the avatar interface), AvItemPickup.cpp (the picker's pickup moment) and
// AvItemState.cpp (the controlled agent changed); each can be replaced by a
// test fake of its own. Main game thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Engine/Agent/AvAgent.h"
#include "Engine/Controls/FrUiMsg.h"

// Avatar flags of an item.
enum : uint32_t {
    AV_ITEM_SHOWN = 0x8000,
    AV_ITEM_PICKUP_PENDING = 0x10000,
};

// Model files, the drop effect's carrying point and the sequence every item
// model plays.
constexpr uint32_t AV_ITEM_GLOW_FILE = 23098;
constexpr uint32_t AV_ITEM_DROP_FILE = 84584;
constexpr uint32_t AV_ITEM_DROP_LINK = 36543;
constexpr uint32_t AV_ITEM_SEQ = 0x303E5306;
// The trigger that ends a drop effect.
constexpr uint32_t AV_ITEM_TRIG_LANDED = 20;
// UI message of a pickup by the controlled agent: {item id, picker}.

// Item flags of the item's model block.
enum : uint32_t {
    AV_ITEM_COMPOSITE = 0x4,
    AV_ITEM_ALWAYS_DIMMED = 0x8,
    AV_ITEM_NO_GLOW = 0x2000,
};

// A pending pickup: the item's agent and the picker's.
struct AvItemPickup {
    uint32_t item;
    uint32_t picker;
};

namespace IAgentView {

class CItemAvatar : public CAvatar {
public:
    CItemAvatar(uint32_t agent, uint32_t item);
    ~CItemAvatar() override;

    void GetRingStyle(uint32_t emphasised, AvRingStyle* out) override;
    void GetLabelInfo(AvLabelInfo* info, AvLabelExtra* extra) override;
    void Update(float seconds) override;
    uint32_t HitTest(const Vec3& direction, const Vec3& origin, float maxDistance, float* distance) override;
    uint32_t CollectModels(uint32_t culled, float seconds, TArray<HHandle>* drawList) override;
    uint32_t Filter(uint32_t mask, uint32_t* penalty) override;
    void OnTrigger(CTrigger* trigger) override;

    uint32_t owner = 0;       // agent id, 0 = none
    uint32_t itemId;
    HModel dropModel = nullptr;
    HModel glowModel = nullptr;
};

} // namespace IAgentView

using CItemAvatar = IAgentView::CItemAvatar;

// The landing and pickup sounds' file ids of item type (types without their
// own sounds, and types beyond the table, use 91607 and 91614).
uint32_t ItemAvatarLandingSound(uint32_t type);
uint32_t ItemAvatarPickupSound(uint32_t type);
// The item's type (0 when the item module does not hold it).
uint32_t ItemAvatarType(const CItemAvatar* item);
// Plays the sound file at the item's position.
void ItemAvatarPlaySound(const CItemAvatar* item, uint32_t file);
// Sets or clears the dimmed-label flag (2048) from the item flags, the owner
// and the controlled agent.
void ItemAvatarUpdateLabelFlag(CItemAvatar* item);
// The pending pickups.
TArray<AvItemPickup>& ItemAvatarPickups();
