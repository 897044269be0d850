// AvChar: the character avatars, their per-agent records and the world
// avatar.
#include "Engine/Agent/AvChar.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <new>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Agent/AvCharParts.h"
#include "Engine/Agent/AvCharQueue.h"
#include "Engine/Agent/AvCharSound.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvModules.h"
#include "Engine/Agent/AvSeq.h"
#include "Engine/Agent/AvTrigger.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelInstApi.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"

namespace {

// Word of a name record whose low byte is the character's level.
constexpr uint32_t kNameLevelWord = 6;
// Word of a name (or player) record holding the packed appearance.
constexpr uint32_t kAppearanceWord = 3;
// How far below the surface a character is deep in water.
constexpr float kDeepWater = 24.0f;
// Within this distance of the camera a character may have a shadow.
constexpr float kShadowReach = 1500.0f;
// The wake's sequences while moving and while standing.
constexpr uint32_t kWakeMoving = 0x58ef8db8;
constexpr uint32_t kWakeStanding = 0xc45a93e0;
// The water kinds' splash and wake model files (kind 0: no water).
constexpr uint32_t kSplashFiles[4] = {0, 43043, 74047, 0};
// Kind 3 has a wake but no splash, so Update tests the two entries separately.
constexpr uint32_t kWakeFiles[4] = {0, 42631, 74046, 143790};

struct AvCharState {
    // Indexed by agent id; a null slot means that no record was made yet. The records live in
    // pool, so growing the table moves only the pointers and not the records that avatars point
    // to.
    TArray<CCharData*> table{64};
    MemPool pool{};
    CCharAvatar* world = nullptr;
    float castOverride = std::numeric_limits<float>::infinity();
    float markerAngle = 0;
    uint32_t sourceAgent = 0;
    uint32_t sourceKind = 0;
    uint32_t delayedHit = 0;
    MemPool linkPool{};
    MemPool ghostPool{};
    TArray<AvItemLink> itemLinks{32};
};

// The state is built on the first call, so functions that run before AvCharStartup still find an
// empty table and default values.
AvCharState& S()
{
    static AvCharState state;
    return state;
}

// Clears only the B half. That is enough to empty the bar, since the shown fill is the lower of A
// and B, and the zero rate keeps AvCharBarAdvance from filling B again.
void ZeroBarsB(CCharData* d)
{
    for (AvCharBar& bar : d->bars) {
        bar.valueB = 0;
        bar.rateB = 0;
    }
}

CCharData* Data(uint32_t agent, uint32_t bar)
{
    // The bar is checked before the lookup, so a bad index does not first create a record for the
    // agent.
    ED_ASSERT(bar < 2);
    return AvCharGetData(agent);
}

} // namespace

// ---- bars ----

float AvCharClampedAdd(float value, float delta)
{
    const float sum = value + delta;
    // A value already past a limit is held there, not pulled back: 0.9 + 0.3 gives 1.0, but 1.2 +
    // 0.1 stays 1.2. Moving back towards the range is unrestricted, so 1.2 - 0.1 gives 1.1.
    if (delta > 0) return sum > 1.0f ? (value > 1.0f ? value : 1.0f) : sum;
    if (delta < 0) return sum < 0 ? (value < 0 ? value : 0.0f) : sum;
    // Reached for a delta of 0 and also for a NaN delta, which fails both comparisons and so
    // leaves the value unchanged.
    return value;
}

// A and B run independently, each at its own rate; they meet only where a reader takes the lower
// of the two.
void AvCharBarAdvance(AvCharBar* bar, float seconds)
{
    bar->valueA = AvCharClampedAdd(bar->valueA, bar->rateA * seconds);
    bar->valueB = AvCharClampedAdd(bar->valueB, bar->rateB * seconds);
}

void AvCharBarInfo(const AvCharBar& bar, uint32_t status, AvBarInfo* out)
{
    if (status & AV_STATUS_DEAD) {
        *out = AvBarInfo{0, bar.maximum, 0, 1.0f, status};
        return;
    }
    // The lower value counts, then it is clamped to 0..1: A 0.8 with B 1.2 gives 0.8, and B -0.1
    // gives 0.
    const float fill = std::fmin(std::fmax(std::fmin(bar.valueA, bar.valueB), 0.0f), 1.0f);
    *out = AvBarInfo{fill, bar.maximum, bar.rateB, std::fmax(bar.valueA, 0.0f), status};
}

// Differs from AvCharBarInfo in the value word: this one reports value B, also for the dead, where
// the other reports value A and a fixed 1.0 for the dead.
void AvCharDataBarInfo(const CCharData* d, uint32_t bar, AvBarInfo* out)
{
    ED_ASSERT(bar < 2);
    // Without a record the bar shows as full, with maximum 0 for not reported.
    if (d == nullptr) {
        *out = AvBarInfo{1.0f, 0, 0, 0, 0};
        return;
    }
    const AvCharBar& b = d->bars[bar];
    const bool dead = (d->status & AV_STATUS_DEAD) != 0;
    const float fill = std::fmin(std::fmax(std::fmin(b.valueA, b.valueB), 0.0f), 1.0f);
    *out = AvBarInfo{dead ? 0.0f : fill, b.maximum, dead ? 0.0f : b.rateB, std::fmax(b.valueB, 0.0f), d->status};
}

float AvCharAnimStep(float speed, float elapsed)
{
    if (speed == 0) speed = 1.0f;
    const float scaled = speed * elapsed;
    // A NaN product fails this test too and goes on to the log line.
    if (scaled >= 0 && scaled < 10000.0f) return scaled;
    // A very long frame (or a bad clock) must not end the process: clamp
    // the elapsed time instead and carry on.
    LogMsg(LOG_LEVEL_ERROR, "scale=%g elapsed=%g", static_cast<double>(speed), static_cast<double>(elapsed));
    // Written as a negation so that NaN gives 0 along with the negative steps.
    if (!(scaled >= 0)) return 0;
    // Speed 2 and elapsed 6000 make 12000, so elapsed is cut to just below 5000 and the step ends
    // just below 10000. The loop is needed because the product can round back up to 10000.
    float clamped = std::nextafter(10000.0f / speed, 0.0f);
    while (clamped * speed >= 10000.0f) clamped = std::nextafter(clamped, 0.0f);
    return clamped * speed;
}

// ---- the record table ----

CCharData* AvCharFindData(uint32_t agent)
{
    AvCharState& s = S();
    // A lookup never grows the table or makes a record; an id past the end counts as having none.
    return agent < s.table.Count() ? s.table[agent] : nullptr;
}

CCharData* AvCharGetData(uint32_t agent)
{
    ED_ASSERT(agent != 0);
    AvCharState& s = S();
    // Agent 100 in a shorter table grows it to 101 slots. The new slots must be zeroed, since the
    // null test below decides whether a record is made.
    if (agent >= s.table.Count()) s.table.GrowZero(agent + 1);
    // The reference is taken after the growth, which may move the slots.
    CCharData*& slot = s.table[agent];
    // The record is constructed in pool memory, so it starts with its defaults, such as level 255
    // and full bars. It is not freed singly; the pool goes as a whole in AvCharShutdown.
    if (slot == nullptr) slot = new (MemPoolAlloc(&s.pool, sizeof(CCharData), "IAgentView::CCharData")) CCharData;
    return slot;
}

// Covers the records only. The copy that an avatar keeps is stepped separately in
// CCharAvatar::Update.
void AvCharAdvanceData(float seconds)
{
    for (CCharData* d : S().table) {
        if (d == nullptr) continue;
        AvCharBarAdvance(&d->bars[0], seconds);
        AvCharBarAdvance(&d->bars[1], seconds);
    }
}

uint32_t AvCharDataGetLevel(uint32_t agent)
{
    const CCharData* d = AvCharFindData(agent);
    return d ? d->level : 255;
}

uint32_t AvCharDataIsChar(uint32_t agent)
{
    const CCharData* d = AvCharFindData(agent);
    // Level 255 means not set yet: a record made by, say, AvCharDataSetGuild does not count as a
    // character until a level arrives.
    return d && d->level != 255 ? 1 : 0;
}

uint32_t AvCharDataGetProfession(uint32_t agent, uint32_t which)
{
    const CCharData* d = AvCharFindData(agent);
    if (d == nullptr) return 0;
    return which == 0 ? d->primary : d->secondary;
}

uint32_t AvCharDataGetFlags(uint32_t agent)
{
    const CCharData* d = AvCharFindData(agent);
    return d ? d->status : 0;
}

void AvCharDataGetBar(uint32_t agent, uint32_t bar, AvBarInfo* out)
{
    AvCharDataBarInfo(AvCharFindData(agent), bar, out);
}

void AvCharDataSetGuild(uint32_t agent, uint32_t guild)
{
    AvCharGetData(agent)->guild = static_cast<uint16_t>(guild);
}

void AvCharDataSetLevel(uint32_t agent, uint32_t level)
{
    // The record keeps the low 8 bits while the broadcast carries the whole word. A level of 255
    // would read as not set in AvCharDataIsChar.
    AvCharGetData(agent)->level = static_cast<uint8_t>(level);
    const uint32_t words[2] = {agent, level};
    FrUiBroadcast<AV_MSG_CHAR_LEVEL>(words);
}

void AvCharDataSetProfessions(uint32_t agent, uint32_t primary, uint32_t secondary)
{
    CCharData* d = AvCharGetData(agent);
    d->primary = static_cast<uint8_t>(primary);
    d->secondary = static_cast<uint8_t>(secondary);
    FrUiBroadcast<AV_MSG_CHAR_PROFESSIONS>({agent, primary, secondary});
}

void AvCharDataSetTeamColor(uint32_t agent, uint32_t index)
{
    // The label takes its colour from the record when it is next built.
    AvCharGetData(agent)->teamColour = static_cast<uint8_t>(index);
}

void AvCharDataSetPose(uint32_t agent, uint32_t pose)
{
    AvCharGetData(agent)->pose = static_cast<uint8_t>(pose);
}

// Sets the A half of the bar; AvCharDataSetBarValue and AvCharDataSetBarRate set the B half.
void AvCharDataSetBarTarget(uint32_t agent, uint32_t bar, float value, float rate)
{
    AvCharBar& b = Data(agent, bar)->bars[bar];
    b.valueA = value;
    b.rateA = rate;
}

void AvCharDataSetBarValue(uint32_t agent, uint32_t bar, float value)
{
    Data(agent, bar)->bars[bar].valueB = value;
}

void AvCharDataSetBarRate(uint32_t agent, uint32_t bar, float rate)
{
    Data(agent, bar)->bars[bar].rateB = rate;
}

void AvCharDataSetBarMax(uint32_t agent, uint32_t bar, uint32_t maximum)
{
    Data(agent, bar)->bars[bar].maximum = maximum;
}

void AvCharDataChangeBar(uint32_t agent, uint32_t bar, float delta, uint32_t flags)
{
    if (flags & 0x1) return;
    AvCharBar& b = Data(agent, bar)->bars[bar];
    // The change starts from the fraction shown, not from B alone: A 0.5, B 0.8 and delta -0.2
    // give B 0.3, not 0.6. A is left as it is.
    b.valueB = AvCharClampedAdd(std::fmin(b.valueA, b.valueB), delta);
}

void AvCharDataChangeEnergy(uint32_t agent, uint32_t bar, float delta)
{
    // Only the energy bar is accepted; the parameter serves just for this check.
    ED_ASSERT(bar == 0);
    AvCharDataChangeBar(agent, 0, delta, 0);
}

// The delta is signed and is added to health, so a loss must come in as a negative number. Flag
// 0x2 leaves the record untouched.
void AvCharDataDamage(uint32_t agent, float delta, uint32_t flags)
{
    if (flags & 0x2) return;
    AvCharDataChangeBar(agent, 1, delta, 0);
}

// Sets the status without comparing: the bars are emptied whenever the dead flag is given, and an
// announcement names all the announced bits as its mask. AvCharDataChangeStatus reacts to
// differences only.
void AvCharDataSetStatus(uint32_t agent, uint32_t flags, uint32_t announce)
{
    CCharData* d = AvCharGetData(agent);
    d->status = flags;
    if (flags & AV_STATUS_DEAD) ZeroBarsB(d);
    if (announce) FrUiBroadcast<AV_MSG_CHAR_STATUS>({agent, flags & AV_STATUS_ANNOUNCED, AV_STATUS_ANNOUNCED});
}

void AvCharDataChangeStatus(uint32_t agent, uint32_t flags, uint32_t announce)
{
    CCharData* d = AvCharGetData(agent);
    // Must be taken before the new status is stored. Going from 0x10 to 0x12 gives 0x2, so the
    // bars are not emptied again and the broadcast carries flags 0x12 with mask 0x2.
    const uint32_t changed = d->status ^ flags;
    // True only when the dead flag goes from clear to set; coming back to life leaves the bars
    // alone.
    if ((changed & flags & AV_STATUS_DEAD) != 0) ZeroBarsB(d);
    d->status = flags;
    if (announce && (changed & AV_STATUS_ANNOUNCED) != 0)
        FrUiBroadcast<AV_MSG_CHAR_STATUS>({agent, flags & AV_STATUS_ANNOUNCED, changed & AV_STATUS_ANNOUNCED});
}

void AvCharDataReset(uint32_t agent)
{
    *AvCharGetData(agent) = CCharData{};
}

// ---- module state the queues share ----

void AvCharSetActionSource(uint32_t agent, uint32_t kind)
{
    S().sourceAgent = agent;
    // Clearing the source with agent 0 also clears the kind, so no stale kind is left behind.
    S().sourceKind = agent != 0 ? kind : 0;
}

void AvCharGetActionSource(uint32_t* agent, uint32_t* kind)
{
    *agent = S().sourceAgent;
    *kind = S().sourceKind;
}

void AvCharSetDelayedHit()
{
    S().delayedHit = 1;
}

uint32_t AvCharTakeDelayedHit()
{
    const uint32_t flag = S().delayedHit;
    S().delayedHit = 0;
    return flag;
}

float AvCharGetCastOverride()
{
    return S().castOverride;
}

// Reading the override does not use it up, unlike the delayed hit: it holds until it is set again
// or AvCharStartup restores infinity.
void AvCharSetCastOverride(float seconds)
{
    S().castOverride = seconds;
}

MemPool* AvCharLinkPool()
{
    return &S().linkPool;
}

MemPool* AvCharGhostPool()
{
    return &S().ghostPool;
}

void AvCharAddItemLink(uint32_t item, uint32_t character)
{
    S().itemLinks.Add(AvItemLink{item, character});
}

void AvCharReleaseItemLinks(uint32_t character)
{
    TArray<AvItemLink>& links = S().itemLinks;
    // The index stays put after a removal because the pair moved in has not been tested yet. With
    // (7,1), (8,2), (9,1) and character 1, item 7 goes, 9 takes its place and goes next, and (8,2)
    // remains.
    for (uint32_t i = 0; i < links.Count();) {
        if (links[i].character != character) {
            ++i;
            continue;
        }
        // Read out first, since the next step overwrites the pair.
        const uint32_t item = links[i].item;
        // The last pair moves into its place.
        links[i] = links.Back();
        links.PopBack();
        // The item's avatar may no longer exist; the pair is removed all the same.
        if (CAvatar* avatar = AvManagerGetItem(item)) ItemAvatarRelease(avatar, 1);
    }
}

const TArray<AvItemLink>& AvCharItemLinks()
{
    return S().itemLinks;
}

void AvCharSetAttackTiming(CCharAvatar* c, float base, float speed)
{
    ED_ASSERT(base != 0);
    ED_ASSERT(speed != 0);
    c->attackBase = base;
    c->attackSpeed = speed;
}

// ---- setters on an avatar's record ----

void AvCharSetGuild(CCharAvatar* c, uint32_t guild)
{
    if (c->data->guild == guild) return;
    c->data->guild = static_cast<uint16_t>(guild);
    AvCharApplyDyes(c);
}

// Skips the comparison that AvCharSetGuild makes, so the dyes are applied again even when the
// guild number is the same.
void AvCharSetGuildNow(CCharAvatar* c, uint32_t guild)
{
    c->data->guild = static_cast<uint16_t>(guild);
    AvCharApplyDyes(c);
}

void AvCharSetTeamColor(CCharAvatar* c, uint32_t index)
{
    if (c->data->teamColour == index) return;
    c->data->teamColour = static_cast<uint8_t>(index);
    AvCharApplyDyes(c);
}

void AvCharSetProfessions(CCharAvatar* c, uint32_t primary, uint32_t secondary)
{
    // The avatar's copy was taken at construction and does not follow the record, so both must be
    // written.
    c->data->primary = c->copy.primary = static_cast<uint8_t>(primary);
    c->data->secondary = c->copy.secondary = static_cast<uint8_t>(secondary);
    FrUiBroadcast<AV_MSG_CHAR_PROFESSIONS>({c->agent, primary, secondary});
}

void AvCharSetPose(CCharAvatar* c, uint32_t pose)
{
    c->data->pose = c->copy.pose = static_cast<uint8_t>(pose);
}

void AvCharMarkControlled(CAvatar* avatar, uint32_t on)
{
    // Null and avatars of other kinds are ignored. The kind must be tested before the cast, which
    // is unchecked.
    if (avatar == nullptr || avatar->kind != AV_KIND_CHAR) return;
    auto* c = static_cast<CCharAvatar*>(avatar);
    c->state = on ? (c->state | AV_CHAR_CONTROLLED) : (c->state & ~AV_CHAR_CONTROLLED);
}

// ---- the avatar ----

namespace IAgentView {

CCharAvatar::CCharAvatar(uint32_t id, uint32_t name, uint32_t allegianceCategory, uint32_t playerNumber)
    : CAvatar(id, AV_KIND_CHAR), nameId(name), player(playerNumber)
{
    allegiance = static_cast<uint8_t>(allegianceCategory);
    // The lists must know their link offsets before anything is added to them. actionQueue and
    // running use the same link, so an action can be in only one of them at a time.
    ListSetLinkOffset(&triggers, offsetof(CTrigger, ownerLink));
    ListSetLinkOffset(&actionQueue, offsetof(ActionChar, links));
    ListSetLinkOffset(&running, offsetof(ActionChar, links));
    ListSetLinkOffset(&effectQueue, offsetof(EffectChar, links));
    ListSetLinkOffset(&linkObjects, offsetof(LinkObject, link));
    // The world avatar stops here with usable lists but a null data pointer.
    if (id == 0) return;
    // Player 0 is ruled out first, so a character without a player number is not taken for the own
    // one while that number is itself 0.
    if (player != 0 && player == MsCliGetOwnPlayerNumber()) state |= AV_CHAR_OWN;
    AvCharBuildAppearance(this);
    const uint32_t* record = CharCliGetNameRecord(nameId);
    if (record != nullptr && CharCliUnpackCharField(record[kAppearanceWord], 6) == 1) state |= AV_CHAR_FIELD6;
    data = AvCharGetData(id);
    // The name record only fills in a level that was never set; one already in the record stays. A
    // word of 0x0114 gives level 0x14, or 20.
    if (data->level == 255 && record != nullptr) data->level = static_cast<uint8_t>(record[kNameLevelWord] & 0xFF);
    // Taken after the level is filled in, so the copy has it too; the status tests below read this
    // copy.
    copy = *data;
    AvCharScheduleFidget(this);
    if ((copy.status & AV_STATUS_MATERIAL) && model) ModelAddMaterialKey(model, 3);
    // A character can be dead when its avatar is made. The state flag is what Update, HitTest and
    // the destructor go by afterwards.
    if (copy.status & AV_STATUS_DEAD) {
        state |= AV_CHAR_DEAD;
        AvAgentSetGroundAlign(this, 1);
    }
    if (copy.status & AV_STATUS_POSE)
        AvCharShowPose(this, 1);
    else
        AvCharPlayIdle(this);
    if (copy.status & AV_STATUS_EFFECT) AvCharStartStatusEffect(this);
    AvCharFinishInit(this);
}

// The record goes back to its defaults unless AV_CHAR_TRACKED is set, in which case it keeps its
// values for a later avatar. The record itself stays in the table either way.
CCharAvatar::~CCharAvatar()
{
    // After the module's shutdown the records are gone: none is made again.
    if (agent != 0 && !(state & AV_CHAR_TRACKED))
        if (CCharData* d = AvCharFindData(agent)) *d = CCharData{};
    AvCharReleaseQueues(this);
    // Only a dead character releases its item links here; the pairs of a living one stay in the
    // list.
    if (agent != 0 && (state & AV_CHAR_DEAD)) AvCharReleaseItemLinks(agent);
    AvCharReleaseAnim(this);
    AvCharReleaseParts(this);
    AvCharReleaseSounds(this);
    AvCharReleaseLinks(this);
}

void CCharAvatar::Update(float seconds)
{
    AvAgentUpdate(this, seconds);
    if (state & AV_CHAR_CONTROLLED) AvManagerSetViewPos(position);
    // Water: z grows downwards, so a surface s above the position is s < z.
    const float s = MapGetWaterLevel();
    const float z = position.z;
    // With the surface at -100, z -80 is in water but not deep, since -76 is not below -80 in
    // value; z -70 is deep.
    if (s + kDeepWater < z)
        state |= AV_CHAR_DEEP_WATER;
    else
        state &= ~AV_CHAR_DEEP_WATER;
    // The state flag makes this a single step per entry: splash and wake are queued in the frame
    // of the crossing, and only for the controlled character.
    if (s < z && !(state & AV_CHAR_IN_WATER)) {
        state |= AV_CHAR_IN_WATER;
        if (state & AV_CHAR_CONTROLLED) {
            // The mask keeps the index inside the four entries of the file tables.
            const uint32_t kind = MapGetWaterKind() & 3;
            if (kSplashFiles[kind] != 0) AvCharQueueModel(this, kSplashFiles[kind], agent);
            if (kWakeFiles[kind] != 0)
                AvCharQueueLinkedModel(this, kWakeFiles[kind], agent, (animFlags & 0x8) ? kWakeMoving : kWakeStanding,
                                       std::numeric_limits<float>::infinity(), 0x8);
        }
    } else if (!(s < z) && (state & AV_CHAR_IN_WATER)) {
        // Clearing the flag lets the next entry queue the splash and wake again.
        state &= ~AV_CHAR_IN_WATER;
        if (void* wake = GhostFindByAgent(agent)) GhostEndAfter(wake, 0);
    }
    AvCharStepParts(this, seconds);
    // The bars of a dead character stand still: neither its copy nor the shown fill is stepped.
    if (state & AV_CHAR_DEAD) return;
    AvCharBarStep(&copy.bars[0], seconds);
    AvCharBarStep(&copy.bars[1], seconds);
    const float health = std::fmin(copy.bars[1].valueA, copy.bars[1].valueB);
    if ((flags & (AV_FLAG_HOVER | AV_FLAG_SELECTED | AV_FLAG_TARGETED)) || health < 1.0f)
        AvCharBarSetFill(this, health);
}

void CCharAvatar::Halt()
{
    AvCharFlushQueues(this);
}

uint32_t CCharAvatar::HitTest(const Vec3& direction, const Vec3& origin, float maxDistance, float* distance)
{
    // A fully transparent avatar cannot be picked.
    if (opacity == 0) return 0;
    const float h = Height();
    const float z = position.z;
    const bool dead = (state & AV_CHAR_DEAD) != 0;
    // As z grows downwards, zLow is the upper end. With height 50 at z 0, a living character is
    // hit from -40 to -10 and a dead one, lying down, from -10 to 0.
    const float zLow = dead ? z - 0.2f * h : z - 0.8f * h;
    const float zHigh = dead ? z : z - 0.2f * h;
    // The search works on a local value, so the caller's distance is written only on a hit.
    float best = maxDistance;
    if (!AvRayHitsCylinder(position.x, position.y, origin, Radius(), zLow, zHigh, direction, &best)) return 0;
    *distance = best;
    return 1;
}

uint32_t CCharAvatar::CollectModels(uint32_t culled, float seconds, TArray<HHandle>* drawList)
{
    AvAgentFade(this);
    const float step = AvCharAnimStep(animSpeed, seconds);
    // Done ahead of the culled branch so that a pending sequence also starts while the avatar is
    // out of view.
    if (state & (AV_CHAR_RESTART_SEQ | AV_CHAR_PENDING_SEQ)) AvCharStartPendingSequence(this);
    if (culled) {
        AvCharShadowStep(this, 0, seconds);
        // A culled model is not drawn, but its animation still advances and is in step when it
        // comes back into view.
        if (model) ModelUpdateAnimation(model, nullptr, step, 0);
        return 0;
    }
    const uint32_t wanted = model != nullptr && modelCount != 0 && AvCameraDistance(position) < kShadowReach &&
                                    !(copy.status & AV_STATUS_POSE)
                                ? 1
                                : 0;
    const uint32_t drewItself = AvCharShadowStep(this, wanted, seconds);
    // When AvCharShadowStep answers non-zero, the animation advances by 0 here instead of by the
    // step.
    if (model) AvManagerDrawModel(model, drawList, drewItself ? 0.0f : step, 0);
    AvCharAddBar(this, drawList);
    // The dyes are applied on the first frame that is really drawn, as the culled branch returns
    // before this point.
    if (!(flags & AV_FLAG_DRAWN)) {
        flags |= AV_FLAG_DRAWN;
        AvCharApplyDyes(this);
    }
    return 1;
}

void CCharAvatar::GetRingStyle(uint32_t emphasised, AvRingStyle* out)
{
    uint32_t colour = 0;
    AvCharNameColor(this, &colour, 0);
    // Only the top byte is replaced: 0xff80c0ff becomes 0xc080c0ff when emphasised and 0x6080c0ff
    // otherwise.
    out->colour = (colour & 0x00ffffff) | ((emphasised ? 192u : 96u) << 24);
    out->kind = (MsCliGetMapFlags() & 0x40000) && allegiance == 3 ? 0 : 1;
}

void CCharAvatar::GetLabelInfo(AvLabelInfo* info, AvLabelExtra* extra)
{
    uint32_t colour = 0;
    AvCharNameColor(this, &colour, 0);
    *info = AvLabelInfo{AvCharDisplayName(this), 0, colour, (colour & 0x00ffffff) | 0xc0000000u, 0};
    if (extra == nullptr) return;
    *extra = AvLabelExtra{};
    // The second label line is for players only, and only in instance type 0; otherwise extra
    // stays blank.
    if (player == 0 || MsCliGetInstanceType() != 0) return;
    const uint32_t title = CharCliGetPlayerTitle(player);
    if (title == 0) return;
    const uint32_t* record = CharCliGetPlayerRecord(player);
    const uint32_t field6 = record != nullptr ? CharCliUnpackCharField(record[kAppearanceWord], 6) : 0;
    // Each of red, green and blue at three quarters.
    uint32_t dim = colour & 0xff000000u;
    // Each channel is scaled by itself so that nothing carries into its neighbour: 0xff becomes
    // 0xbf and 0x80 becomes 0x60, while the top byte is kept.
    for (uint32_t shift = 0; shift < 24; shift += 8) dim |= (((colour >> shift) & 0xff) * 3 / 4) << shift;
    *extra = AvLabelExtra{CharCliGetTitleName(title, field6, 0), dim, 0, 0, 0};
}

uint32_t CCharAvatar::Filter(uint32_t mask, uint32_t* penalty)
{
    return AvCharFilter(this, mask, penalty);
}

void CCharAvatar::OnTrigger(CTrigger* trigger)
{
    AvCharOnTrigger(this, trigger);
}

} // namespace IAgentView

// ---- the module ----

void AvCharStartup()
{
    AvCharState& s = S();
    s.sourceAgent = 0;
    s.sourceKind = 0;
    AvCharBarCreate();
    s.world = new CCharAvatar(0, 0, 1, 0);
    s.castOverride = std::numeric_limits<float>::infinity();
    s.markerAngle = 0;
}

void AvCharShutdown()
{
    AvCharState& s = S();
    // The world avatar marks a started module: a second shutdown finds
    // nothing to destroy.
    if (s.world != nullptr) AvCharBarDestroy();
    // Goes before the pools are destroyed, because the destructor still releases the avatar's
    // queues and links.
    delete s.world;
    s.world = nullptr;
    AvCharQueueShutdown();
    // Once the table is empty, AvCharFindData returns null, so an avatar destroyed later does not
    // touch a record whose pool is gone.
    s.table.Free();
    s.itemLinks.Free();
    MemPoolDestroy(&s.pool);
    MemPoolDestroy(&s.linkPool);
    MemPoolDestroy(&s.ghostPool);
    s.delayedHit = 0;
}

CCharAvatar* AvCharWorld()
{
    return S().world;
}

CCharAvatar* AvCharOf(uint32_t agent)
{
    // The cast is unchecked and relies on AvManagerGetChar returning character avatars only.
    return static_cast<CCharAvatar*>(AvManagerGetChar(agent));
}

CCharAvatar* AvCharOfAsserted(uint32_t agent)
{
    CCharAvatar* c = AvCharOf(agent);
    ED_ASSERT(c != nullptr);
    return c;
}
