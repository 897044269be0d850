// AvChar: the character avatar IAgentView::CCharAvatar (kind 219), the
// on-screen copy of one character agent, and the per-agent character record
// IAgentView::CCharData that outlives avatars: guild, professions, level,
// team colour, pose, the energy and health bars and the server's status
// flags. The module keeps the record table, the world avatar (agent 0, no
// model, carries effects that belong to no agent) and the module state the
// action and effect queues share. Main game thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Engine/Agent/AvAgent.h"
#include "Engine/Agent/AvCharHealthBar.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Sound/Snd.h"
#include "Products/Kv/State/CharCliApi.h"

// Status flags of a character record (the server's bits) that this module
// reads.
enum : uint32_t {
    AV_STATUS_MATERIAL = 0x4,
    AV_STATUS_DEAD = 0x10,
    AV_STATUS_EFFECT = 0x200,
    AV_STATUS_POSE = 0x1000,
    AV_STATUS_ANNOUNCED = 0x8892,
};

// State flags of a character avatar.
enum : uint32_t {
    AV_CHAR_ENGAGED = 0x1,
    AV_CHAR_EXCLAMATION = 0x2,
    AV_CHAR_OWN = 0x4,
    AV_CHAR_DEAD = 0x8,
    AV_CHAR_FLOURISH_EFFECT = 0x40,
    AV_CHAR_FLOURISH_MODEL = 0x80,
    AV_CHAR_FIELD6 = 0x200,
    AV_CHAR_IN_WATER = 0x4000,
    AV_CHAR_DEEP_WATER = 0x8000,
    AV_CHAR_TRACKED = 0x20000,
    AV_CHAR_RESTART_SEQ = 0x100000,
    AV_CHAR_PENDING_SEQ = 0x200000,
    AV_CHAR_CONTROLLED = 0x400000,
};

// A bar: rates per second, values as fractions of the maximum, maximum
// (0 = not reported). The shown fraction is min(value A, value B).
struct AvCharBar {
    float rateA = 0;
    float rateB = 0;
    float valueA = 1.0f;
    float valueB = 1.0f;
    uint32_t maximum = 0;
};

// The five words a bar query fills.
struct AvBarInfo {
    float fill;
    uint32_t maximum;
    float rate;
    float value;
    uint32_t flags;
};

class CCharAnimSet;

namespace IAgentView {

struct CCharData {
    uint16_t guild = 0;
    uint8_t primary = 0;
    uint8_t secondary = 0;
    uint8_t level = 255;
    uint8_t teamColour = 0;
    uint8_t pose = 0;
    AvCharBar bars[2];   // 0 energy, 1 health
    uint32_t status = 0;
};

class CCharAvatar : public CAvatar {
public:
    // AvCharInit: agent 0 makes the world avatar (no model, no record).
    CCharAvatar(uint32_t agent, uint32_t nameId, uint32_t allegiance, uint32_t player);
    ~CCharAvatar() override;

    void Update(float seconds) override;
    void Halt() override;
    uint32_t HitTest(const Vec3& direction, const Vec3& origin, float maxDistance, float* distance) override;
    uint32_t CollectModels(uint32_t culled, float seconds, TArray<HHandle>* drawList) override;
    void GetRingStyle(uint32_t emphasised, AvRingStyle* out) override;
    void GetLabelInfo(AvLabelInfo* info, AvLabelExtra* extra) override;
    uint32_t Filter(uint32_t mask, uint32_t* penalty) override;
    void OnTrigger(CTrigger* trigger) override;

    int32_t currentAction = 63;
    float animSpeed = 1.0f;
    CCharAnimSet* bodySet = nullptr;   // the body model's animation set
    CCharAnimSet* morphSet = nullptr;  // a morph model's set, used instead when set
    List triggers;                     // this avatar's CTrigger records through their owner link
    List actionQueue;                  // ActionChar waiting to be shown (queue link)
    List running;                      // ActionChar started, still holding followers (queue link)
    List effectQueue;                  // EffectChar in order of creation (queue link)
    List linkObjects;                  // LinkObject attached effects
    float attackBase = 0;
    float attackSpeed = 1.0f;
    uint32_t nameId = 0;
    uint32_t morphNameId = 0;
    HHandle composite = nullptr;
    HHandle morphComposite = nullptr;
    float bodyScale = 1.0f;            // the body composite's scale (clamped)
    CCharData* data = nullptr;
    CCharData copy;
    float opacityValue = 1.0f;
    float opacityRate = 0;
    float opacityTarget = 1.0f;
    uint32_t animFlags = 0;
    uint32_t state = 0;
    float barFill = 1.0f;              // the health bar display's fill
    uint32_t barEnlarged = 0;
    uint32_t barBuilt = 0;             // barVertices hold the fill and enlarged flag
    HHandle barVertexSet = nullptr;    // HGrDynaset of the bar's vertices
    HHandle barModel = nullptr;        // HGrModel of the bar
    HHandle barMarker = nullptr;       // HGrModel of the selection marker
    AvCharBarVertex barVertices[AV_CHAR_BAR_VERTICES];
    HSound voice = nullptr;
    uint32_t player = 0;
    float seqLength = 0;
    uint32_t seqId = 0;
    int32_t seqIndex = -1;
    HHandle shadow = nullptr;
    HSound lastSound = nullptr;
    uint8_t marker = 0;
    uint8_t allegiance = 0;
    uint8_t weaponSound = 0;
    uint8_t hitKind = 0;
    uint16_t skill = 0;
    uint8_t stance = 0;
    uint8_t itemType[2] = {46, 46};
    uint16_t itemId[2] = {0, 0};
};

} // namespace IAgentView

using CCharAvatar = IAgentView::CCharAvatar;
using CCharData = IAgentView::CCharData;

void AvCharStartup();
void AvCharShutdown();
// The world avatar (null outside AvCharStartup .. AvCharShutdown).
CCharAvatar* AvCharWorld();
// The record of agent, created on first use (agent 0 is an assertion).
CCharData* AvCharGetData(uint32_t agent);
// The record of agent, or null when none was made.
CCharData* AvCharFindData(uint32_t agent);
// Advances both bars of every record by seconds.
void AvCharAdvanceData(float seconds);
// The clamped add: a value never rises above 1 and never falls below 0
// unless it already was below 0.
float AvCharClampedAdd(float value, float delta);
void AvCharBarAdvance(AvCharBar* bar, float seconds);
// The model's animation step for elapsed seconds at speed (0 plays at
// 1.0). A step that is negative or 10000 or more is logged and the elapsed
// time clamped (to 0, or to just below 10000 / speed).
float AvCharAnimStep(float speed, float elapsed);
// The five words of a bar, and of a bar of a record (nullptr: no record).
void AvCharBarInfo(const AvCharBar& bar, uint32_t status, AvBarInfo* out);
void AvCharDataBarInfo(const CCharData* data, uint32_t bar, AvBarInfo* out);
// Marks the avatar as the controlled one (1) or not (0).
void AvCharMarkControlled(CAvatar* avatar, uint32_t on);

// The per-agent record operations used while an agent has no avatar.
uint32_t AvCharDataGetLevel(uint32_t agent);
uint32_t AvCharDataIsChar(uint32_t agent);
uint32_t AvCharDataGetProfession(uint32_t agent, uint32_t which);
uint32_t AvCharDataGetFlags(uint32_t agent);
void AvCharDataGetBar(uint32_t agent, uint32_t bar, AvBarInfo* out);
void AvCharDataSetGuild(uint32_t agent, uint32_t guild);
void AvCharDataSetLevel(uint32_t agent, uint32_t level);
void AvCharDataSetProfessions(uint32_t agent, uint32_t primary, uint32_t secondary);
void AvCharDataSetTeamColor(uint32_t agent, uint32_t index);
void AvCharDataSetPose(uint32_t agent, uint32_t pose);
void AvCharDataSetBarTarget(uint32_t agent, uint32_t bar, float value, float rate);
void AvCharDataSetBarValue(uint32_t agent, uint32_t bar, float value);
void AvCharDataSetBarRate(uint32_t agent, uint32_t bar, float rate);
void AvCharDataSetBarMax(uint32_t agent, uint32_t bar, uint32_t maximum);
void AvCharDataChangeBar(uint32_t agent, uint32_t bar, float delta, uint32_t flags);
void AvCharDataChangeEnergy(uint32_t agent, uint32_t bar, float delta);
void AvCharDataDamage(uint32_t agent, float delta, uint32_t flags);
void AvCharDataSetStatus(uint32_t agent, uint32_t flags, uint32_t announce);
void AvCharDataChangeStatus(uint32_t agent, uint32_t flags, uint32_t announce);
void AvCharDataReset(uint32_t agent);

// The action source: agent and kind of the last queued action that the next
// effects wait for (agent 0: none).
void AvCharSetActionSource(uint32_t agent, uint32_t kind);
void AvCharGetActionSource(uint32_t* agent, uint32_t* kind);
// The delayed-hit flag: set, and taken (read and cleared) by the next
// attack or skill attack.
void AvCharSetDelayedHit();
uint32_t AvCharTakeDelayedHit();
// The cast-time override (+infinity: none).
float AvCharGetCastOverride();
void AvCharSetCastOverride(float seconds);
// The pools of attached effects and of pending models.
MemPool* AvCharLinkPool();
MemPool* AvCharGhostPool();
// Item links: an item agent bound to the character agent that dropped it.
// Releasing a character's links shows each item avatar's drop.
struct AvItemLink {
    uint32_t item;
    uint32_t character;
};
void AvCharAddItemLink(uint32_t item, uint32_t character);
void AvCharReleaseItemLinks(uint32_t character);
const TArray<AvItemLink>& AvCharItemLinks();
// The attack base time and attack speed (each must be non-zero).
void AvCharSetAttackTiming(CCharAvatar* c, float base, float speed);

// The setters used while the agent has a character avatar.
void AvCharSetGuild(CCharAvatar* c, uint32_t guild);
void AvCharSetGuildNow(CCharAvatar* c, uint32_t guild);
void AvCharSetTeamColor(CCharAvatar* c, uint32_t index);
void AvCharSetProfessions(CCharAvatar* c, uint32_t primary, uint32_t secondary);
void AvCharSetPose(CCharAvatar* c, uint32_t pose);

// The character avatar of an agent, or null; the asserted form is for
// entries whose caller has checked that the agent has one.
CCharAvatar* AvCharOf(uint32_t agent);
CCharAvatar* AvCharOfAsserted(uint32_t agent);

// The word of a character's name record that holds its flags, and those
// flags (0 when the character client has no record of the name).
constexpr uint32_t AV_CHAR_NAME_FLAGS_WORD = 4;
inline uint32_t AvCharNameFlags(const CCharAvatar* c)
{
    const uint32_t* record = CharCliGetNameRecord(c->nameId);
    return record != nullptr ? record[AV_CHAR_NAME_FLAGS_WORD] : 0;
}

// The character's name record while it has an agent (null before, or when
// the character client has no record of the name), the word of it that
// holds the profession, and that profession (0 without a record).
inline const uint32_t* AvCharNameRecord(const CCharAvatar* c)
{
    return c->agent != 0 ? CharCliGetNameRecord(c->nameId) : nullptr;
}
constexpr uint32_t AV_CHAR_NAME_PROFESSION_WORD = 5;
inline uint32_t AvCharNameProfession(const CCharAvatar* c)
{
    const uint32_t* record = AvCharNameRecord(c);
    return record ? record[AV_CHAR_NAME_PROFESSION_WORD] : 0;
}

// 1 for the character the player controls, 0 for any other and for null.
inline uint32_t AvCharControlled(const CCharAvatar* c)
{
    return c != nullptr && (c->state & AV_CHAR_CONTROLLED) ? 1 : 0;
}
