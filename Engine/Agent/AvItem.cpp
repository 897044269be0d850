// AvItem: the item avatars: creation (hidden while a dropper holds the
// item), release with or without the drop effect, settling with the glow
// and the landing sound, the label with the owner's name, drawing, picking,
// and the entries the avatar interface calls.
#include "Engine/Agent/AvItem.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvCharCtlNeighbour.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvModules.h"
#include "Engine/Agent/AvSeq.h"
#include "Engine/Agent/AvSound.h"
#include "Engine/Agent/AvTrigger.h"
#include "Engine/Agent/AvWeak.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/ModelCompositeApi.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelSequence.h"
#include "Engine/Model/ModelView.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/ItCliInt.h"
#include "Products/Kv/Text/ConstItemColor.h"
#include "Products/Kv/Text/TextApi.h"

// The item module and the character client are the game state's: the
// avatar tests run without them (no item is known, no owner has a name).
AV_WEAK(ItCliGetItemModel);
AV_WEAK(ItCliIsItemKnown);
AV_WEAK(ItCliGetItemNameSimple);
AV_WEAK(ItCliGetItemNameFlags);
AV_WEAK(CharCliGetAgentName);
AV_WEAK(CompositeCreateItemModel);
// The model calls only the item avatars make; the avatar tests that link
// the real item avatars without a model stand-in for them skip them.
AV_WEAK(ModelUnlinkModels);
AV_WEAK(ModelLinkModels);
AV_WEAK(ModelSetPositionForward);
AV_WEAK(ModelSetSequence);
AV_WEAK(ModelGetTexture);
AV_WEAK(GrTextureAdjust);

namespace {

// Strings of the label text: the separator and "owned by %1".
constexpr uint32_t kSeparatorText = 2;
constexpr uint32_t kOwnerText = 2502;
constexpr uint32_t kCharacterType = 1;
// Bit of the Filter mask that also rejects items owned by an active agent other than the
// controlled one.
constexpr uint32_t kOwnerMaskBit = 0x1000000;

struct ItemSounds {
    uint32_t landing;
    uint32_t pickup;
};
// Bound of the item types the sound lookups accept. Settle also passes it as the type of an
// unknown item: 46 is not below 46, so the default landing sound 91607 is played.
constexpr uint32_t kSoundTypes = 46;
constexpr ItemSounds kDefaultSounds{91607, 91614};

// pendingDrops holds the item agents announced by ItemAvatarExpectDrop whose avatars are not
// created yet. pickups pairs with AV_ITEM_PICKUP_PENDING on the avatars.
struct ItemState {
    TArray<uint32_t> pendingDrops;
    TArray<AvItemPickup> pickups;
};

ItemState& IS()
{
    static ItemState s;
    return s;
}

ItemSounds SoundsOf(uint32_t type)
{
    switch (type) {
    case 0: case 19: return {91602, 91603};
    case 2: case 15: case 16: case 24: return {91612, 91613};
    case 4: case 13: case 27: case 32: return {91617, 91618};
    case 5: case 26: return {91626, 91627};
    case 7: return {91604, 91605};
    case 10: return {91619, 91620};
    case 20: return {91606, 91611};
    default: return kDefaultSounds;
    }
}

bool Known(uint32_t item)
{
    return ItCliIsItemKnown != nullptr && ItCliIsItemKnown(item);
}

// The item's model block; false (and a zeroed block) when it is unknown.
bool BlockOf(uint32_t item, ItCliItemModel* out)
{
    *out = ItCliItemModel{};
    out->model = 0;
    out->type = 0;
    out->flags = 0;
    return ItCliGetItemModel != nullptr && ItCliGetItemModel(item, out);
}

// The caller owns the returned handle and has to close it or store it in a member that CloseModel
// releases.
HModel CreateFile(uint32_t file, const Vec3& at)
{
    char16_t name[16];
    FileIdName(file, name);
    return ModelCreate(name, &at.x, 2, nullptr);
}

// Clears the handle after closing it, so a second call on the same member does nothing.
void CloseModel(HModel* m)
{
    if (*m == nullptr) return;
    HandleClose(*m);
    *m = nullptr;
}

// An owner that is no longer active does not count, so its item is open to the controlled agent
// again.
bool OwnedByOther(const CItemAvatar* item)
{
    return item->owner != 0 && AgIsActive(item->owner) && item->owner != AvManagerGetControlled();
}

// The common end of every release: reached directly, when the drop effect cannot start, or from
// OnTrigger when the effect is over. An unknown item still gets a glow, because only a known block
// can carry AV_ITEM_NO_GLOW.
void Settle(CItemAvatar* item)
{
    ItCliItemModel block;
    const bool known = BlockOf(item->itemId, &block);
    if (item->glowModel == nullptr && !(known && (block.itemFlags & AV_ITEM_NO_GLOW)))
        item->glowModel = CreateFile(AV_ITEM_GLOW_FILE, item->position);
    ItemAvatarPlaySound(item, ItemAvatarLandingSound(known ? block.type : kSoundTypes));
    ItemAvatarUpdateLabelFlag(item);
}

// Plays the drop model with the item hanging on it and leaves the landing to the
// AV_ITEM_TRIG_LANDED trigger, which OnTrigger turns into Settle.
void StartDropEffect(CItemAvatar* item)
{
    HModel drop = CreateFile(AV_ITEM_DROP_FILE, item->position);
    const int32_t index = drop != nullptr ? AvSeqPickVariant(drop, 0, 0) : -1;
    // The index is -1 when the drop model could not be created, and negative too when no variant
    // was picked. The item then lands at once, since no trigger would ever settle it.
    if (index < 0) {
        if (drop != nullptr) HandleClose(drop);
        Settle(item);
        return;
    }
    CloseModel(&item->dropModel);
    item->dropModel = drop;
    if (ModelSetSequence) ModelSetSequence(drop, static_cast<uint32_t>(index), 2);
    if (item->model != nullptr && ModelLinkModels) ModelLinkModels(drop, AV_ITEM_DROP_LINK, item->model, 0);
    const float duration = AvSeqGetDuration(drop, index);
    // A NaN, infinite or negative duration becomes 0, so the landing trigger gets a usable delay;
    // a duration of 1.5 is kept as 1.5.
    const float delay = std::isfinite(duration) && duration > 0 ? duration : 0.0f;
    AvTriggerAdd(AV_ITEM_TRIG_LANDED, item->agent, {delay, 0, 0});
}

// The kind is checked before the cast, so null and avatars of other kinds give null and the entry
// points below can ignore them.
CItemAvatar* AsItem(CAvatar* a)
{
    return a != nullptr && a->kind == AV_KIND_ITEM ? static_cast<CItemAvatar*>(a) : nullptr;
}

} // namespace

uint32_t ItemAvatarLandingSound(uint32_t type)
{
    return type < kSoundTypes ? SoundsOf(type).landing : kDefaultSounds.landing;
}

uint32_t ItemAvatarPickupSound(uint32_t type)
{
    return type < kSoundTypes ? SoundsOf(type).pickup : kDefaultSounds.pickup;
}

uint32_t ItemAvatarType(const CItemAvatar* item)
{
    ItCliItemModel block;
    return BlockOf(item->itemId, &block) ? block.type : 0;
}

void ItemAvatarPlaySound(const CItemAvatar* item, uint32_t file)
{
    char16_t name[16];
    FileIdName(file, name);
    AvSoundPlayAt(name, item->position, 0);
}

void ItemAvatarUpdateLabelFlag(CItemAvatar* item)
{
    ItCliItemModel block;
    // The block is read only after BlockOf has succeeded; an unknown item is dimmed by its owner
    // alone.
    const bool dimmedItem = Known(item->itemId) && BlockOf(item->itemId, &block) &&
                            (block.itemFlags & AV_ITEM_ALWAYS_DIMMED);
    const bool foreign = item->owner != 0 && item->owner != AvManagerGetControlled();
    AvAgentSetFlag(item, AV_FLAG_LABEL_SUPPRESSED, dimmedItem || foreign ? 1 : 0);
}

TArray<AvItemPickup>& ItemAvatarPickups()
{
    return IS().pickups;
}

namespace IAgentView {

// The base receives the item kind and itemId is set before the body runs; ItemAvatarBuildModel
// needs both, the kind for its AsItem check and the id to find the model block.
CItemAvatar::CItemAvatar(uint32_t agentId, uint32_t item) : CAvatar(agentId, AV_KIND_ITEM), itemId(item)
{
    ItemAvatarBuildModel(this);
}

CItemAvatar::~CItemAvatar()
{
    // An item destroyed while its pickup is pending takes its pair out of the list, so
    // ItemAvatarFinishPickup does not find it later. That function clears the flag before removing
    // the avatar, so the search is skipped on its path.
    if (flags & AV_ITEM_PICKUP_PENDING) {
        TArray<AvItemPickup>& pickups = IS().pickups;
        for (uint32_t i = 0; i < pickups.Count(); ++i) {
            if (pickups[i].item != agent) continue;
            pickups[i] = pickups.Back();
            pickups.PopBack();
            break;
        }
    }
    CloseModel(&glowModel);
    CloseModel(&dropModel);
}

void CItemAvatar::GetRingStyle(uint32_t emphasised, AvRingStyle* out)
{
    // Both colours share the low 24 bits; only the top byte differs, 0xFF when emphasised and 0x60
    // otherwise.
    out->colour = emphasised ? 0xFF00FF00u : 0x6000FF00u;
    out->kind = 1;
}

void CItemAvatar::GetLabelInfo(AvLabelInfo* info, AvLabelExtra* extra)
{
    const bool owned = owner != 0 && AgIsActive(owner);
    // Items without an active owner are treated like the controlled agent's own: no grey tint and
    // name argument 0xFF instead of 0xFE.
    const bool mine = !owned || owner == AvManagerGetControlled();
    if (!Known(itemId)) {
        *info = AvLabelInfo{};
        if (extra != nullptr) *extra = AvLabelExtra{};
        return;
    }
    const uint32_t tint = mine ? 0 : 0xFF808080u;
    info->name = ItCliGetItemNameSimple ? ItCliGetItemNameSimple(itemId, mine ? 0xFF : 0xFE, 0) : nullptr;
    info->always = 1;
    info->emphasised = tint;
    info->plain = tint;
    info->extra = 0;
    if (extra == nullptr) return;
    EncodedText name = ItCliGetItemNameFlags ? ItCliGetItemNameFlags(itemId, 255, 0) : nullptr;
    EncodedText ownerName = nullptr;
    uint32_t type = 0;
    void* data = nullptr;
    if (owned && AgGetAgentInfo(owner, &type, &data) && type == kCharacterType && CharCliGetAgentName)
        ownerName = CharCliGetAgentName(owner).encoded;
    // With both names the text is the item name, the separator and the owner text; with an empty
    // or missing item name it is the owner text alone.
    if (ownerName != nullptr) {
        const TextParam param = TextParam::Text(10, ownerName);
        if (name != nullptr && name[0] != 0)
            name = TextAppendIdPairs(TextAppendId(name, kSeparatorText), kOwnerText, &param, 1);
        else
            name = TextEncodeIdPairs(kOwnerText, &param, 1);
    } else {
        // When no owner name was found the avatar drops its owner, so later labels and Filter
        // calls see an unowned item. This happens only when the caller asked for the extra text.
        owner = 0;
    }
    extra->text = name;
    extra->word2 = 0;
    extra->word4 = 0;
}

void CItemAvatar::Update(float seconds)
{
    if (!(flags & AV_ITEM_PICKUP_PENDING)) AvAgentUpdate(this, seconds);
}

uint32_t CItemAvatar::HitTest(const Vec3& direction, const Vec3& origin, float maxDistance, float* distance)
{
    if (opacity == 0) return 0;
    float best = maxDistance;
    // The cylinder is 1.5 times the avatar's radius and at least 25 high, which makes small items
    // easier to hit. It spans from position.z down to the smaller z: height 10 gives z - 25 to z,
    // height 40 gives z - 40 to z. distance is written only on a hit.
    if (!AvRayHitsCylinder(position.x, position.y, origin, 1.5f * Radius(), position.z - std::max(Height(), 25.0f),
                           position.z, direction, &best))
        return 0;
    *distance = best;
    return 1;
}

uint32_t CItemAvatar::CollectModels(uint32_t culled, float seconds, TArray<HHandle>* drawList)
{
    if (culled) return 0;
    // In this manager mode only types 6 and 21 are drawn. An unknown item has type 0 and is left
    // out too, and the skipped items do not reach the fade step.
    if (AvManagerTestFlags(AV_MGR_FULL_OPACITY)) {
        const uint32_t type = ItemAvatarType(this);
        if (type != 6 && type != 21) return 0;
    }
    AvAgentFade(this);
    if (!(flags & AV_ITEM_SHOWN) || opacity == 0) return 0;
    // During the drop effect the item's model is linked to the drop model, so the drop model is
    // drawn in its place.
    if (HModel shown = dropModel != nullptr ? dropModel : model)
        AvManagerDrawModel(shown, drawList, seconds, 0);
    if (glowModel != nullptr) AvManagerDrawModel(glowModel, drawList, seconds, 0);
    flags |= AV_FLAG_DRAWN;
    return 1;
}

uint32_t CItemAvatar::Filter(uint32_t mask, uint32_t* penalty)
{
    *penalty = 0;
    // An item being picked up can no longer be chosen, whatever the mask says.
    if (!(mask & AV_KIND_ITEM) || (flags & AV_ITEM_PICKUP_PENDING)) return 0;
    if (!(mask & kOwnerMaskBit)) return 1;
    return OwnedByOther(this) ? 0 : 1;
}

void CItemAvatar::OnTrigger(CTrigger* trigger)
{
    if (trigger->kind != AV_ITEM_TRIG_LANDED || dropModel == nullptr) return;
    // The unlink needs both handles, so it comes before the drop model is closed. Clearing
    // dropModel also makes a repeated landing trigger return early above.
    if (model != nullptr && ModelUnlinkModels) ModelUnlinkModels(dropModel, AV_ITEM_DROP_LINK, model);
    CloseModel(&dropModel);
    Settle(this);
}

} // namespace IAgentView

// Shows the new item at once unless its agent was announced by ItemAvatarExpectDrop; then it stays
// hidden until the dropper calls ItemAvatarRelease.
IAgentView::CAvatar* ItemAvatarCreate(uint32_t agent, uint32_t item)
{
    auto* a = new CItemAvatar(agent, item);
    TArray<uint32_t>& pending = IS().pendingDrops;
    bool waiting = false;
    // Removes every entry of the agent, duplicates included. The last entry moves into the gap and
    // i stays, so it is examined too: for agent 7, {7, 5, 7} becomes {7, 5}, then {5}.
    for (uint32_t i = 0; i < pending.Count();) {
        if (pending[i] != agent) {
            ++i;
            continue;
        }
        waiting = true;
        pending[i] = pending.Back();
        pending.PopBack();
    }
    if (!waiting) ItemAvatarRelease(a, 0);
    return a;
}

void ItemAvatarShutdown()
{
    IS().pendingDrops.Free();
    IS().pickups.Free();
}

uint32_t ItemAvatarGetFlags(IAgentView::CAvatar* item)
{
    return item->flags;
}

uint32_t ItemAvatarGetItemId(IAgentView::CAvatar* item)
{
    const CItemAvatar* i = AsItem(item);
    return i != nullptr ? i->itemId : 0;
}

// The list entry and the flag are set together. Until ItemAvatarFinishPickup clears the flag,
// Update does nothing, Filter rejects the item and ItemAvatarRemove leaves it in place.
void ItemAvatarStartPickup(IAgentView::CAvatar* item, uint32_t picker)
{
    IS().pickups.Add({item->agent, picker});
    item->flags |= AV_ITEM_PICKUP_PENDING;
}

// A removal during a pending pickup is ignored, because ItemAvatarFinishPickup removes the avatar
// itself at the pickup moment.
void ItemAvatarRemove(IAgentView::CAvatar* item)
{
    if (!(item->flags & AV_ITEM_PICKUP_PENDING)) AvManagerRemove(item);
}

void ItemAvatarSetOwner(IAgentView::CAvatar* avatar, uint32_t owner)
{
    CItemAvatar* item = AsItem(avatar);
    if (item == nullptr || item->owner == owner) return;
    item->owner = owner;
    AvSelectRefresh(item->agent);
    // A hidden item needs no update here: Settle works out the label flag from the current owner
    // once the item is released.
    if (item->flags & AV_ITEM_SHOWN) ItemAvatarUpdateLabelFlag(item);
}

void ItemAvatarBuildModel(IAgentView::CAvatar* avatar)
{
    CItemAvatar* item = AsItem(avatar);
    if (item == nullptr) return;
    ItCliItemModel block;
    if (!BlockOf(item->itemId, &block)) {
        LogMsg(LOG_LEVEL_WARNING, "AvItem: item %u of agent %u is not held by the item module; it has no model", item->itemId,
               item->agent);
        return;
    }
    HModel created = nullptr;
    if (block.itemFlags & AV_ITEM_COMPOSITE) {
        created = CompositeCreateItemModel ? CompositeCreateItemModel(item->itemId, &item->position.x) : nullptr;
    } else if (block.model != 0) {
        created = CreateFile(block.model, item->position);
        // The default dye is applied only to models created from a file, and only when the item
        // has a colour. Both texture handles from ModelGetTexture are closed here, the alternate
        // one unused.
        if (created != nullptr && ModelGetTexture && GrTextureAdjust && !ConstIsItemColorNone(block.colour, block.itemFlags)) {
            HGrTexture texture = nullptr, alternate = nullptr;
            ModelGetTexture(created, 1, &texture, &alternate);
            if (alternate != nullptr) HandleClose(alternate);
            if (texture != nullptr) {
                ConstDyeParams dye;
                ConstGetItemColorDefault(block.colour, block.itemFlags, block.flags, &dye);
                GrTextureAdjust(texture, dye.p[0], dye.p[1], dye.p[2], dye.p[3], dye.p[4]);
                HandleClose(texture);
            }
        }
    }
    // The avatar stays valid without a model, which is why the drop, trigger and drawing code test
    // model for null.
    if (created == nullptr) return;
    AvAgentAttachModel(item, created);
    // The local handle is given up once the model is attached; the steps below go through
    // item->model.
    HandleClose(created);
    if (item->model == nullptr) return;
    ModelSetSequenceById(item->model, AV_ITEM_SEQ, 3);
    if (ModelSetPositionForward) ModelSetPositionForward(item->model, item->position, {item->facing.x, item->facing.y, 0});
}

// Has to run before ItemAvatarCreate for the same agent, which looks the entry up and removes it.
void ItemAvatarExpectDrop(uint32_t itemAgent)
{
    IS().pendingDrops.Add(itemAgent);
}

void ItemAvatarRelease(IAgentView::CAvatar* avatar, uint32_t showDrop)
{
    CItemAvatar* item = AsItem(avatar);
    if (item == nullptr) return;
    // Set before the effect starts, since CollectModels draws neither the drop model nor the item
    // without it.
    item->flags |= AV_ITEM_SHOWN;
    if (showDrop)
        StartDropEffect(item);
    else
        Settle(item);
}
