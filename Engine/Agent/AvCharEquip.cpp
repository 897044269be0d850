// AvCharEquip: the items in a character's hands and on its body parts, and
// what replaces them: the weapon-set states (status bits 0x7fff0000) and
// the weapon effect (status bit 0x8000) hide a held item's part and show an
// attached effect model in its place; leaving the state shows the item
// again. Attached effects of kinds 7-10 belong to this module alone.
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharCtl.h"
#include "Engine/Agent/AvCharCtlNeighbour.h"
#include "Engine/Agent/AvCharParts.h"
#include "Engine/Agent/AvSeq.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ItCliInt.h"

namespace {

constexpr uint32_t kWeaponEffectBit = 0x8000;
constexpr uint32_t kEffectFlags = 0x1 | 0x2;

// Covers the state byte and the off-hand byte above it, without the top bit. A status of
// 0x01000000 gives 0x100, which is nonzero although the state byte is 0.
uint32_t WeaponSetState(const CCharAvatar* c)
{
    return (c->copy.status & 0x7fff0000u) >> 16;
}

// Both refreshes call this before choosing a replacement, so a new attachment does not join one
// left from the earlier state.
void StopHandEffects(CCharAvatar* c)
{
    for (uint32_t kind = 7; kind <= 10; ++kind) AvCharStopEffect(c, kind, 0);
}

struct Replacement {
    uint32_t kind, file;   // file 0: the hand keeps its item
};

void LogUnreported(const CCharAvatar* c, uint32_t item)
{
    char16_t text[96];
    StrPrintfW(text, 96, u"(AgentId=%d) equipped unreported item #%d", c->agent, item);
    const CharCliName name = CharCliGetAgentName(c->agent);
    if (name.encoded != nullptr)
        AvLogAgent(2, name.encoded, u"%s", text);
    else
        LogMsgW(LOG_LEVEL_ERROR, u"%s", text);
}

} // namespace

void AvCharEquip(CCharAvatar* c, uint32_t index, uint32_t item)
{
    if (!ItCliIsItemKnown(item)) {
        LogUnreported(c, item);
        return;
    }
    if (index <= 1) {
        // The refreshes below read the held items from the character, so the new pair must go to
        // AvCharSetStance first. The other hand passes its present item and keeps it.
        AvCharSetStance(c, index == 0 ? item : c->itemId[0], index == 1 ? item : c->itemId[1]);
        if (WeaponSetState(c) != 0) {
            AvCharRefreshWeaponSet(c);
            return;
        }
        // The weapon effect concerns the main hand only; an off-hand item goes straight to its
        // part.
        if (index == 0 && (c->copy.status & kWeaponEffectBit)) {
            AvCharRefreshWeaponEffect(c);
            return;
        }
    }
    AvCharSetPart(c, index, item);
}

void AvCharUnequip(CCharAvatar* c, uint32_t hand)
{
    if (hand == 0 && c->itemId[0] != 0) AvCharSetStance(c, 0, c->itemId[1]);
    if (hand == 1 && c->itemId[1] != 0) AvCharSetStance(c, c->itemId[0], 0);
    if (WeaponSetState(c) != 0) {
        AvCharRefreshWeaponSet(c);
        // AvCharRefreshWeaponSet returns early when both hands are empty and leaves the parts
        // alone, so an emptied hand is cleared here.
        if (c->itemId[0] == 0) AvCharSetPart(c, 0, 0);
        if (c->itemId[1] == 0) AvCharSetPart(c, 1, 0);
        return;
    }
    if (hand == 0 && (c->copy.status & kWeaponEffectBit)) {
        AvCharRefreshWeaponEffect(c);
        if (c->itemId[0] == 0) AvCharSetPart(c, 0, 0);
        return;
    }
    AvCharSetPart(c, hand, 0);
}

void AvCharRefreshWeaponSet(CCharAvatar* c)
{
    StopHandEffects(c);
    const uint32_t main = c->itemId[0], off = c->itemId[1];
    if (main == 0 && off == 0) return;
    // The state is status byte 2; byte 3 of 1 replaces the off hand in
    // any state.
    const uint32_t state = (c->copy.status >> 16) & 0xff;
    const bool offShield = ((c->copy.status >> 24) & 0xff) == 1;
    Replacement hands[2] = {};
    uint8_t stance = 0;
    bool row = true;
    switch (state) {
    case 1: hands[0] = {9, 369360}; stance = 11; break;
    case 2: hands[0] = {9, 369359}; hands[1] = {10, 369356}; stance = 1; break;
    // State 3 replaces the main hand only for item types 2 and 27; with another type the row is
    // cancelled, though an off-hand replacement can still apply.
    case 3:
        row = c->itemType[0] == 2 || c->itemType[0] == 27;
        hands[0] = {9, 14392};
        stance = 1;
        break;
    default: row = false; break;
    }
    // With nothing to replace, or with type 6 in the main hand, the real items and their stance
    // come back. Leaving the state ends here as well.
    if (c->itemType[0] == 6 || WeaponSetState(c) == 0 || (!row && !offShield)) {
        AvCharSetPart(c, 0, main);
        AvCharSetPart(c, 1, off);
        AvCharSetStance(c, main, off);
        return;
    }
    // State 3 with a main item of type 5 and an off-hand byte of 1 gets here without a row: the
    // main hand keeps its item and only the off hand is replaced.
    if (!row) hands[0] = {};
    if (offShield) hands[1] = {8, 175885};
    const uint32_t items[2] = {main, off};
    for (uint32_t hand = 0; hand < 2; ++hand) {
        if (hands[hand].file != 0) {
            AvCharSetPart(c, hand, 0);
            AvCharStartEffect(c, hands[hand].kind, 0, hands[hand].file, 1.0f, kEffectFlags);
        } else {
            AvCharSetPart(c, hand, items[hand]);
        }
    }
    if (row) {
        // Stored before the replay, so that AvCharBaseAction is asked with the new stance in
        // place.
        c->stance = stance;
        if (c->currentAction == 2 || c->currentAction == 3) AvCharPlay(c, AvCharBaseAction(c));
    }
}

void AvCharRefreshWeaponEffect(CCharAvatar* c)
{
    // A weapon set takes precedence. Returning before StopHandEffects matters, as the attachments
    // may be the set's own.
    if (WeaponSetState(c) != 0) return;
    StopHandEffects(c);
    const uint32_t main = c->itemId[0];
    if (main == 0) return;
    if (c->itemType[0] == 6 || !(c->copy.status & kWeaponEffectBit)) {
        AvCharSetPart(c, 0, main);
        return;
    }
    Replacement effect{};
    switch (c->itemType[0]) {
    case 2: effect = {9, 153621}; break;
    case 5: effect = {8, 153624}; break;
    case 15: effect = {8, 153627}; break;
    case 22: effect = {9, 153630}; break;
    case 26: effect = {9, 153633}; break;
    case 27: effect = {9, 153636}; break;
    case 32: effect = {7, 164529}; break;
    case 35: effect = {8, 265607}; break;
    case 36: effect = {9, 265608}; break;
    // A type without an effect returns before the part is hidden, so the hand is not left empty.
    default: return;
    }
    AvCharSetPart(c, 0, 0);
    AvCharStartEffect(c, effect.kind, 0, effect.file, 1.0f, kEffectFlags);
}
