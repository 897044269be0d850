// InvKit: see the header.
#include "Products/Kv/Windows/Inventory/Tests/InvKit.h"

#include <string>

#include "Base/rtl/File.h"
#include "Engine/Model/ModelComposite.h"
#include "Products/Kv/GameView/GmDye.h"
#include "Products/Kv/GameView/GmItem.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/GameView/GmSplit.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/TrdCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"

// Answers the client calls of the inventory windows from one shared record and notes their
// requests there as lines of text. A test fills the record's maps and sets, lets a window act,
// then reads the notes back by prefix. Queries that find no entry mostly fall back to a fixed
// answer, so a test states only what matters to it. The record outlives a test, so a reset has to
// come between tests. The frame procedures answer or note the few messages the windows depend on
// and pass the rest to the base procedure.
InvKitState& InvKit()
{
    // Built on the first call, so it exists however early a fake is used.
    static InvKitState state;
    return state;
}
// Assigns a fresh state in place: a reference to the state stays good, but iterators and pointers
// into its containers do not. The offer copy in g_offer is outside the state and is rebuilt when
// it is next read.
void InvKitReset() { InvKit() = InvKitState(); }

// Returns copies in the order of recording. "ItCli" gathers the item client's requests and leaves
// sounds out; an empty prefix matches every line.
std::vector<std::string> InvKitCalls(const std::string& prefix)
{
    std::vector<std::string> out;
    // A reverse search limited to position 0 can match only at the start of the line, so a prefix
    // found further in does not count.
    for (const std::string& call : InvKit().calls)
        if (call.rfind(prefix, 0) == 0) out.push_back(call);
    return out;
}

namespace {
// Joins the name and the numbers with single spaces: ItCliMoveBag with 5 and -1 gives
// "ItCliMoveBag 5 -1". The 64-bit arguments hold both unsigned 32-bit values and negative bag
// numbers unchanged.
void Rec(const std::string& fn, std::initializer_list<int64_t> args)
{
    std::string text = fn;
    for (const int64_t a : args) text += " " + std::to_string(a);
    InvKit().calls.push_back(text);
}
// A key stored with 0 answers 0, and only an absent key answers none. Using find keeps a query
// from adding entries to the state.
uint32_t Lookup(const std::map<uint32_t, uint32_t>& map, uint32_t key, uint32_t none)
{
    const auto it = map.find(key);
    return it == map.end() ? none : it->second;
}
// Backs the pointer TrdCliGetOffer hands out, so it has to outlive that call.
std::vector<TrdCliItem> g_offer;
} // namespace

// An item without an entry answers number 16 and count 0.
void ItCliGetBagItemInfo(uint32_t item, uint32_t* number, uint32_t* count)
{
    const auto it = InvKit().bagInfo.find(item);
    *number = it == InvKit().bagInfo.end() ? 16 : it->second.first;
    *count = it == InvKit().bagInfo.end() ? 0 : it->second.second;
}
uint32_t ItCliGetItemSlotMask(uint32_t item) { return Lookup(InvKit().equipMask, item, 0); }
// An item not listed as worn answers 9, which keeps it apart from one worn in position 0.
uint32_t ItCliGetItemEquipSlot(uint32_t item) { return Lookup(InvKit().worn, item, 9); }
bool ItCliIsItemEquippable(uint32_t item) { return InvKit().equippable.count(item) != 0; }
// The order of the pair matters: {target, upgrade} listed one way does not make the reverse fit.
uint32_t ItCliCanApplyUpgrade(uint32_t target, uint32_t upgrade)
{
    return InvKit().upgradeFits.count({target, upgrade}) != 0 ? 1 : 0;
}
uint32_t ItCliGetItemModifier606(uint32_t item) { return Lookup(InvKit().kitKind, item, 0); }
uint32_t ItCliGetItemModifier603(uint32_t item) { return Lookup(InvKit().modifier603, item, 46); }
uint32_t ItCliGetItemModifier592(uint32_t item) { return Lookup(InvKit().material, item, 41); }
uint32_t ItCliGetItemValue(uint32_t item) { return Lookup(InvKit().value, item, 1512); }
uint32_t ItCliGetItemStatusFlags(uint32_t item) { return Lookup(InvKit().statusFlags, item, 0); }
// Every item but 0 lies in inventory 700, the one GmItemGetInventoryAgent gives to agent 42.
uint32_t ItCliGetItemInventory(uint32_t item) { return item != 0 ? 700 : 0; }
uint32_t ItCliGetTypeSlot(uint32_t type) { return Lookup(InvKit().typeSlot, type, 9); }
uint32_t ItCliGetItemMarkFlag(uint32_t) { return 0; }
// Writes at most max positions but returns the full number: a bag of five read with max 3 fills
// three and answers 5. An unknown bag answers 0 and leaves out untouched.
uint32_t ItCliGetBagItems(uint32_t number, uint32_t* out, uint32_t max)
{
    // Counted before the lookup, so reads of unknown bags count too.
    ++InvKit().bagReads;
    const auto it = InvKit().bags.find(number);
    if (it == InvKit().bags.end()) return 0;
    for (uint32_t i = 0; i < it->second.size() && i < max; ++i) out[i] = it->second[i];
    return uint32_t(it->second.size());
}
uint32_t ItCliGetBagItemId(uint32_t number) { return Lookup(InvKit().bagItems, number, 0); }
// Gives each item its own text id, so a test can rebuild the name: item 32 is text 60032.
EncodedText ItCliGetItemNameSimple(uint32_t item, uint32_t, uint32_t) { return TextEncodeIdPairs(60000 + item, nullptr, 0); }

void ItCliSetItemGroup(uint32_t item, uint32_t count, const uint32_t* items)
{
    // Only the first item is noted. For an empty group the line ends in 4294967295, because -1
    // takes the unsigned type of items[0] before it is widened.
    Rec("ItCliSetItemGroup", {item, count, count > 0 ? items[0] : -1});
}
void ItCliSendRequest101(uint32_t item, uint32_t other) { Rec("ItCliSendRequest101", {item, other}); }
void ItCliSendRequest112(uint32_t key, uint32_t item, uint32_t other) { Rec("ItCliSendRequest112", {key, item, other}); }
void ItCliSendRequest119(uint32_t item) { Rec("ItCliSendRequest119", {item}); }
void ItCliSendRequest96(uint32_t item, uint32_t a, int32_t bag, uint32_t b) { Rec("ItCliSendRequest96", {item, a, bag, b}); }
void ItCliSendRequest105(uint32_t item) { Rec("ItCliSendRequest105", {item}); }
// The bag is turned back to signed, so 0xFFFFFFFF is noted as -1.
void ItCliRequestEquipBag(uint32_t item, uint32_t bag) { Rec("ItCliRequestEquipBag", {item, int32_t(bag)}); }
void ItCliMoveBag(uint32_t item, int32_t bag) { Rec("ItCliMoveBag", {item, bag}); }
uint32_t ItCliMoveItemToSlot(uint32_t item, int32_t bag, uint32_t slot)
{
    Rec("ItCliMoveItemToSlot", {item, bag, slot});
    return 1;
}
void ItCliRequestTrash(uint32_t item) { Rec("ItCliRequestTrash", {item}); }

// The items pointer holds until the next call, which clears and refills the same vector. The
// offered gold is 0 whatever the test sets.
void TrdCliGetOffer(uint32_t* gold, uint32_t* count, const TrdCliItem** items)
{
    g_offer.clear();
    for (const auto& [item, quantity] : InvKit().offer) g_offer.push_back({item, quantity});
    *gold = 0;
    *count = uint32_t(g_offer.size());
    *items = g_offer.data();
}

bool GmDyeCanDyeItem(uint32_t item) { return InvKit().dyeable.count(item) != 0; }
void GmItemUnequipToBag(uint32_t agent, uint32_t position, uint32_t bag, uint32_t slot)
{
    Rec("GmItemUnequipToBag", {agent, position, bag, slot});
}
uint32_t GmItemGetInventoryAgent(uint32_t inventory) { return inventory == 700 ? 42 : 0; }

// Notes the name as character codes, each followed by a dot: u"ab" with flag 0 gives "UiPlaySound
// 97.98. 0". A null name is noted like an empty one.
void UiPlaySound(const char16_t* name, uint32_t flag)
{
    std::string text = "UiPlaySound ";
    for (const char16_t* c = name; c != nullptr && *c != 0; ++c) text += std::to_string(uint32_t(*c)) + ".";
    text += " " + std::to_string(flag);
    InvKit().calls.push_back(text);
}

uint32_t CompositeGetEquipment(HHandle, CompositeEquipment* out)
{
    *out = CompositeEquipment{};
    return 0;
}

uint32_t UiCtlDlgProc(const FrMsgRecord* record, uintptr_t arg, void* out) { return FrCallBaseProc(record, arg, out); }

// Only field 6 is unpacked, from the four bits starting at bit 24: 0x01000000 gives 1. Other
// fields answer 0.
uint32_t CharCliUnpackCharField(uint32_t word, uint32_t field) { return field == 6 ? (word >> 24) & 0xF : 0; }

// The graphics fake has no texture adjustment: recorded here.
#include "Engine/Gr/GrTex2d.h"
void GrTextureAdjust(HGrTexture, float brightness, float contrast, float hue, float saturation, float value)
{
    // Floats are written with six decimals, so 1 is noted as 1.000000. The texture handle is left
    // out of the line.
    InvKit().calls.push_back("GrTextureAdjust " + std::to_string(brightness) + " " + std::to_string(contrast) + " " +
                             std::to_string(hue) + " " + std::to_string(saturation) + " " + std::to_string(value));
}

// The character's visibility flag word and its request.
uint32_t CharCliGetVisibilityFlags() { return InvKit().visibilityFlags; }
void CharCliSendVisibility(uint32_t flags, uint32_t mask)
{
    // The line starts with "visibility", not with the function's name, so that is the prefix to
    // look for.
    InvKit().calls.push_back("visibility " + std::to_string(flags) + " " + std::to_string(mask));
}

// The windows' neighbours: equipment, heroes, guild, roster, doll and gold.
const ChCliActiveHero* CharCliFindHero(uint32_t agent)
{
    // The record is not read by the windows: any non-null address stands for one.
    alignas(16) static unsigned char hero[256];
    // All heroes share one address: the pointer tells found from not found, not which hero.
    return InvKit().heroes.count(agent) != 0 ? reinterpret_cast<const ChCliActiveHero*>(hero) : nullptr;
}
uint32_t GuCliGetGuildStatus(uint32_t) { return InvKit().guildStatus; }
uint32_t GuCliGetOwnGuildId() { return 77; }
uint32_t CharCliIsOwnPlayerFlag11() { return InvKit().pvpCharacter; }
CharCliName CharCliGetAgentName(uint32_t agent)
{
    static const char16_t* const kNames[] = {u"Own", u"Hero"};
    CharCliName name;
    // An agent outside the heroes set reads as "Own", even one the test never mentioned.
    name.plain = kNames[InvKit().heroes.count(agent) != 0 ? 1 : 0];
    return name;
}
uint32_t GmPosseRosterProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == GM_POSSE_MSG_AGENT) {
        *static_cast<uint32_t*>(out) = InvKit().rosterAgent;
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}
uint32_t GmAgentDollProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == GM_AGENT_DOLL_MSG_AGENT) {
        // Noted as "doll" and the agent, so a test can see whom the doll was told to show.
        Rec("doll", {int64_t(arg)});
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}
uint32_t GmGoldProc(const FrMsgRecord* record, uintptr_t arg, void* out) { return FrCallBaseProc(record, arg, out); }
// The gold prompt: a plain frame the tests answer for (notification 6); its
// creation is recorded with the side its maximum comes from and its texts.
uint32_t GmGoldSplitProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH && arg != 0) {
        // The attach argument points to a word that holds the address of the creation parameter,
        // hence the two steps.
        const auto* param = reinterpret_cast<const GmSplitParam*>(*reinterpret_cast<const uintptr_t*>(arg));
        // Style 0x400 is tested first and wins if both are set; with neither, the side is noted as
        // 0.
        const int64_t side = FrTestStyle(record->frame, 0x400) != 0 ? 0x400 : FrTestStyle(record->frame, 0x800) != 0 ? 0x800 : 0;
        Rec("GmGoldSplit", {side, param->item, param->textOk, param->textPrompt});
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}
uint32_t ItCliGetGold() { return InvKit().gold; }
uint32_t ItCliGetGoldStorage() { return InvKit().storedGold; }
uint32_t ItCliGetStorageBagCount() { return InvKit().storagePanes; }
// A listed bag answers 3000 plus its number, so bag 0 gives 3000 and stays apart from the 0 of an
// unlisted one.
uint32_t ItCliGetBagId(int32_t number) { return InvKit().bagIds.count(number) != 0 ? 3000 + uint32_t(number) : 0; }
uint32_t ItCliGetBagItemCount(uint32_t number) { return Lookup(InvKit().bagCounts, number, 0); }
void ItCliSendRequest108(uint32_t bag) { Rec("ItCliSendRequest108", {bag}); }
void ItCliRequestGoldSplit(uint32_t character, uint32_t storage) { Rec("ItCliRequestGoldSplit", {character, storage}); }
