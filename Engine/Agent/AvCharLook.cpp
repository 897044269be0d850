// AvCharLook: what a character looks like to the player beyond its body:
// the stance its held items give, the colour of its name, which interface
// filters it matches, the party tracking flag, its opacity fade, its glow
// and its body parts.
//
// The tracked flag (state 0x20000) counts in the avatar manager's engaged
// counter while the character is engaged: a change of the flag on an
// engaged character moves the counter with it, so the counter always
// equals the number of engaged tracked characters.
#include <cmath>

#include "Base/rtl/Log.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharCtl.h"
#include "Engine/Agent/AvCharParts.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvMap.h"
#include "Engine/Agent/AvSound.h"
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelCompositeSlot.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Text/ConstColor.h"
#include "Products/Kv/Text/ConstEffect.h"
#include "Products/Kv/Text/MsnTeam.h"

namespace {

// Derives a character's visible state from its avatar fields, its items and the client's game
// state, and writes it to the avatar, its model or the caller's variables. Opacity is the part
// that runs over time: AvCharStartFade sets value, target and rate, AvCharStepFade moves the value
// on, and both push it out through ApplyOpacity. The tinted state bit remembers across calls that
// the tint has been applied, so that its material key isn't added twice.
constexpr uint8_t kNoItem = 46;
constexpr uint32_t kTeamColours = 0x40000;
// 219 is 0xdb, the sum of the six category bits in AvCharFilter: 0x1, 0x2, 0x8, 0x10, 0x40 and
// 0x80.
constexpr uint32_t kCharKindCode = 219;
// The tint: state bits (tinted, tinted by a glow), material key and the
// model's tint slot.
constexpr uint32_t kTinted = 0x400;
constexpr uint32_t kGlowing = 0x800;
constexpr uint32_t kTintKey = 10;
constexpr uint32_t kTintSlot = 0;


// An empty hand and an item whose model lookup fails both give type 46, which StanceOf maps to
// stance 0 and sound 0 through its default case.
uint8_t ItemType(uint32_t item)
{
    if (item == 0) return kNoItem;
    ItCliItemModel m{};
    if (!ItCliGetItemModel(item, &m)) return kNoItem;
    return static_cast<uint8_t>(m.type);
}

// Stance and weapon sound class of a main-hand item of type.
void StanceOf(uint32_t item, uint8_t type, uint8_t* stance, uint8_t* sound)
{
    switch (type) {
    case 2: *stance = 2; *sound = 2; return;
    case 5: *stance = 4; *sound = 1; return;
    case 6: *stance = ItCliGetItemModifier598(item) != 0 ? 3 : 6; *sound = 0; return;
    case 15: *stance = 3; *sound = 3; return;
    case 22: *stance = 7; *sound = static_cast<uint8_t>(AvSoundIndexOfType(ItCliGetItemModifier587(item))); return;
    case 26: *stance = 8; *sound = static_cast<uint8_t>(AvSoundIndexOfType(ItCliGetItemModifier587(item))); return;
    case 27: *stance = 2; *sound = 7; return;
    case 28: case 42: *stance = 5; *sound = 0; return;
    case 32: *stance = 9; *sound = 4; return;
    case 35: *stance = 10; *sound = 5; return;
    case 36: *stance = 11; *sound = 6; return;
    default: *stance = 0; *sound = 0; return;
    }
}

// Works channel by channel and keeps alpha, rounding down: 0xffa0ff00 becomes 0xff78bf00, as 160
// gives 120 and 255 gives 191.
uint32_t ThreeQuarters(uint32_t colour)
{
    uint32_t out = colour & 0xff000000u;
    for (uint32_t shift = 0; shift < 24; shift += 8) out |= (((colour >> shift) & 0xff) * 3 / 4) << shift;
    return out;
}

// The fraction is cut off, so 0.5 gives a limit of 127, and 255 is reached only at full opacity. A
// lower limit also turns on translucency.
void ApplyOpacity(CCharAvatar* c)
{
    const float o = std::fmin(std::fmax(c->opacityValue, 0.0f), 1.0f);
    const uint8_t limit = static_cast<uint8_t>(o * 255.0f);
    AvAgentSetOpacityLimit(c, limit);
    AvAgentSetTranslucent(c, limit < 255 ? 1 : 0);
}

} // namespace

void AvCharSetStance(CCharAvatar* c, uint32_t mainItem, uint32_t offItem)
{
    const uint8_t mainType = ItemType(mainItem), offType = ItemType(offItem);
    c->itemId[0] = static_cast<uint16_t>(mainItem);
    c->itemId[1] = static_cast<uint16_t>(offItem);
    c->itemType[0] = mainType;
    c->itemType[1] = offType;
    uint8_t stance = 0, sound = 0;
    StanceOf(mainItem, mainType, &stance, &sound);
    // An off-hand item of type 24 overrides the main hand's stance unless that hand holds type 22
    // or 36. The sound stays the main hand's: types 2 and 24 give stance 1 with sound 2.
    if (offType == 24 && mainType != 22 && mainType != 36) stance = 1;
    c->weaponSound = sound;
    const bool changed = stance != c->stance;
    c->stance = stance;
    if (changed && (c->currentAction == 2 || c->currentAction == 3)) AvCharPlay(c, AvCharBaseAction(c));
}

void AvCharNameColor(CCharAvatar* c, uint32_t* colour, uint32_t second)
{
    const bool dead = (c->state & AV_CHAR_DEAD) != 0;
    uint32_t out = dead                  ? 0xffa0a0a0u
                   : c->allegiance == 3 ? 0xffff0000u
                   : c->allegiance == 6 ? 0xffa0ff00u
                                        : 0xff00ff00u;
    const uint32_t instance = AvMapGetInstanceType();
    // Takes characters without a player number anywhere, and players outside instance type 0.
    // Players on instance type 0 go to the branches below, where the colour depends on neither
    // death nor allegiance.
    if (c->player == 0 || instance != 0) {
        if (instance == 1) {
            const uint32_t team = c->data ? c->data->teamColour : c->copy.teamColour;
            if ((AvMapGetMissionFlags() & kTeamColours) && team != 0) {
                if (second)
                    ConstGetColorB(team, &out);
                else
                    ConstGetColorA(team, &out);
                if (dead) out = ThreeQuarters(out);
            } else if (team == 0 && c->allegiance == 3) {
                const MsnTeam* teams = MsCliGetInstanceTable();
                if (teams != nullptr && teams->count > 1) out = 0xffa0a0a0u;
            }
        }
    } else if (c->state & AV_CHAR_OWN) {
        out = 0xff40ff40u;
    } else {
        const ChCliLinkRecord* link = CharCliGetPlayerLinkData(c->player);
        out = link != nullptr && link->value < 2 ? 0xff9bbeffu : 0xff6060ffu;
    }
    *colour = out;
}

// The at_once grounds replace only the category test; the exclusions after it still apply. Read
// penalty only with a return of 1, since a dead controlled character can have it set and then be
// turned away.
uint32_t AvCharFilter(CCharAvatar* c, uint32_t mask, uint32_t* penalty)
{
    *penalty = 0;
    const uint32_t nameFlags = AvCharNameFlags(c);
    if (nameFlags & 0x10000) return 0;
    const bool at_once = ((mask & 0x100) && c->player != 0) || ((mask & 0x20) && (nameFlags & 0x10)) ||
                         ((mask & 0x4) && (c->state & AV_CHAR_EXCLAMATION));
    const uint32_t category = c->allegiance;
    if (!at_once) {
        static const uint32_t kCategoryBits[7] = {0, 0x1, 0x2, 0x8, 0x10, 0x40, 0x80};
        if (category < 1 || category > 6 || !(mask & kCategoryBits[category])) return 0;
        if (!(mask & kCharKindCode)) return 0;
    }
    if (c->state & AV_CHAR_DEAD) {
        if (!(nameFlags & 0x8)) return 0;
        // Each category has its own exclusion bit, in one range for the dead and another for the
        // living. For category 3 the dead are shut out by 0x800 << 2 = 0x2000 and the living by
        // 0x40000 << 2 = 0x100000.
        if ((mask & 0x1f800) && category >= 1 && category <= 6 && (mask & (0x800u << (category - 1)))) return 0;
        if ((c->copy.status & 0x4) && (mask & 0x20000)) return 0;
        if (mask & 0x4000000) *penalty = 1;
    } else if (category >= 1 && category <= 6 && (mask & (0x40000u << (category - 1)))) {
        return 0;
    }
    if ((mask & 0x2000000) && (c->state & AV_CHAR_CONTROLLED)) return 0;
    if ((mask & 0x8000000) && category == 6) *penalty = 1;
    return 1;
}

uint32_t AvCharUpdateTracked(CCharAvatar* c)
{
    const uint32_t nameFlags = AvCharNameFlags(c);
    bool tracked;
    // On instance type 1 the first kind that fits decides and only its own lookup is asked, so a
    // player outside the party isn't tried against the listed agents. On other types a player
    // number or name flag 0x10 is enough.
    if (MsCliGetInstanceType() == 1) {
        uint32_t owner = 0;
        if (c->player != 0)
            tracked = PyCliFindPartyPlayer(c->player) != 0;
        else if (nameFlags & 0x10)
            tracked = PyCliFindPartyMember(c->agent) != 0;
        else if (nameFlags & 0x20)
            tracked = PyCliFindPartyHeroOwner(0, c->agent, &owner);
        else
            tracked = CharCliIsListedAgent(c->agent) != 0;
    } else {
        tracked = c->player != 0 || (nameFlags & 0x10);
    }
    const bool was = (c->state & AV_CHAR_TRACKED) != 0;
    if (tracked)
        c->state |= AV_CHAR_TRACKED;
    else
        c->state &= ~AV_CHAR_TRACKED;
    if (tracked != was && (c->state & AV_CHAR_ENGAGED)) {
        if (tracked)
            AvManagerEngagedInc();
        else
            AvManagerEngagedDec();
    }
    return tracked ? 1 : 0;
}

uint32_t AvCharApplyGlow(CCharAvatar* c, uint32_t glow)
{
    // The glow index comes with the server's value: one past the glow table
    // is logged and shows nothing.
    if (glow >= CONST_GLOW_COUNT) {
        LogMsg(LOG_LEVEL_ERROR, "AvChar: agent %u: glow %u is not a glow", c->agent, glow);
        return 0;
    }
    const ConstGlowRecord* r = ConstGetGlow(glow);
    // Read before the bits are set: the key is added only on the first tint, and a later glow just
    // overwrites the vector in the same slot.
    const bool keyed = (c->state & kTinted) != 0;
    c->state |= kTinted | kGlowing;
    if (c->model == nullptr) return 1;
    if (!keyed) ModelAddMaterialKey(c->model, kTintKey);
    const float tint[4] = {r->red / 255.0f, r->green / 255.0f, r->blue / 255.0f, 1.0f};
    ModelSetVectorSlot(c->model, kTintSlot, tint);
    return 1;
}

uint32_t AvCharStartFade(CCharAvatar* c, float target, uint32_t milliseconds)
{
    // Has to come before the clamp, where fmax would turn a NaN into 0 and an infinity would
    // become 0 or 1.
    if (!std::isfinite(target)) {
        LogMsg(LOG_LEVEL_ERROR, "AvChar: fade target %g ignored", static_cast<double>(target));
        return 0;
    }
    target = std::fmin(std::fmax(target, 0.0f), 1.0f);
    if (milliseconds > 0) {
        // Signed change per second: from 1 to 0.25 in 500 ms is -0.75 / 0.5 = -1.5.
        c->opacityRate = (target - c->opacityValue) / (static_cast<float>(milliseconds) * 0.001f);
        c->opacityTarget = target;
    } else {
        c->opacityValue = target;
        c->opacityTarget = target;
        c->opacityRate = 0;
    }
    ApplyOpacity(c);
    return 1;
}

void AvCharStepFade(CCharAvatar* c, float seconds)
{
    if (c->opacityValue == c->opacityTarget) return;
    const float next = c->opacityValue + c->opacityRate * seconds;
    // The sign of the rate tells from which side the target is reached. At 0.3 with rate -1.5 and
    // target 0.25, a step of 0.1 s gives 0.15, so the value stops at 0.25. Storing the target
    // itself lets the equality test above end the fade.
    const bool reached = c->opacityRate >= 0 ? next >= c->opacityTarget : next <= c->opacityTarget;
    c->opacityValue = reached ? c->opacityTarget : next;
    if (reached) c->opacityRate = 0;
    ApplyOpacity(c);
}

uint32_t AvCharGetPart(CCharAvatar* c, uint32_t part)
{
    return c->composite != nullptr ? CompositeGetSlotItem(c->composite, part) : 0;
}

// Parts 0 and 1 go to the morph composite as well, other parts only to the body's. AvCharGetPart
// reads the body composite alone.
void AvCharSetPart(CCharAvatar* c, uint32_t part, uint32_t item)
{
    // A null composite would name the local player's: a character without
    // a body composite has no part to set.
    if (c->composite != nullptr) CompositeSetPart(c->composite, part, item, 0);
    if (part <= 1 && c->morphComposite != nullptr) CompositeSetPart(c->morphComposite, part, item, 0);
}

