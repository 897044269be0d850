// The trade tests' fakes (see TradeFakes.h). They come first in the link
// and win over the libraries' definitions.
#include "Products/Kv/GameView/Tests/Trade/TradeFakes.h"

#include <algorithm>

#include "Base/rtl/Array.h"
#include "Base/rtl/Math.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/GameView/GmContext.h"
#include "Products/Kv/GameView/GmItemNeighbour.h"
#include "Products/Kv/GameView/GvNeighbour.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/PyCliApi.h"

namespace {

// The one state behind every trade fake. Offers and plain names are handed out as pointers into
// its containers, so such a pointer lasts only until a test changes that container or resets the
// state.
TradeFakes g_trade;

std::string Num(uintptr_t v) { return std::to_string(v); }

// Casts each UTF-16 unit to one char, so just ASCII text survives intact. A null pointer gives an
// empty string, which lets callers log optional names without a check.
std::string Narrow(const char16_t* text)
{
    std::string s;
    for (const char16_t* p = text; p != nullptr && *p != 0; ++p)
        s += char(*p);
    return s;
}

void Call(const std::string& call) { g_trade.calls.push_back(call); }

// Logs the request before looking at refuse, so a refused request still appears in calls. The
// refusal goes by the bare name, whatever the arguments: with "TrdCliOfferItem" in refuse,
// offering 3 of item 40 logs "TrdCliOfferItem 40 3" and returns 0.
uint32_t Request(const std::string& name, const std::string& args = "")
{
    // Without arguments no space is added, so the entry equals the bare name and an exact
    // comparison finds it.
    Call(args.empty() ? name : name + " " + args);
    return g_trade.refuse.count(name) != 0 ? 0 : 1;
}

// The key depends on the child id alone, so frames with the same id under different parents share
// one message list.
std::string KeyOf(HFrame frame)
{
    const int32_t id = FrGetChildId(frame);
    if (id == 7)
        return "CartPartner";
    if (id == 8)
        return "CartPlayer";
    return "child " + std::to_string(id);
}

// On attach the argument points to a record whose first pointer-sized word is the creation
// parameter. An argument of zero counts as no parameter.
uintptr_t ParamOf(uintptr_t arg) { return arg != 0 ? *reinterpret_cast<const uintptr_t*>(arg) : 0; }

// Prints n 32-bit words in decimal with single spaces between them: {5, 3} with n = 2 gives "5 3".
// The memory at p must hold at least n words, as nothing here can check its size.
std::string WordsOf(uintptr_t p, uint32_t n)
{
    if (p == 0)
        return "null";
    std::string s;
    for (uint32_t i = 0; i < n; ++i)
        s += (i != 0 ? " " : "") + Num(reinterpret_cast<const uint32_t*>(p)[i]);
    return s;
}

// A window or control that records what it is sent: its creation with the
// first n words of its parameter, and control messages 64-79 with their
// argument (the first n words when the message carries a record).
uint32_t Recorder(const FrMsgRecord* r, uintptr_t arg, void* out, uint32_t createWords, uint32_t recordWords)
{
    // Without a frame there is no child id to build a key from, so such messages go straight to
    // the base procedure and leave no entry.
    if (r->frame == 0)
        return FrCallBaseProc(r, arg, out);
    const std::string key = KeyOf(r->frame);
    if (r->message == FR_MSG_ATTACH) {
        // The entry is written first and control then falls through to the base procedure, so the
        // frame still gets its normal attach handling. With createWords 0 the entry is "create "
        // including the trailing space; with a null parameter and a nonzero count it is "create
        // null".
        g_trade.frames[key].push_back("create " + (createWords != 0 ? WordsOf(ParamOf(arg), createWords) : ""));
    } else if (r->message >= FR_MSG_CONTROL && r->message < FR_MSG_CONTROL + 16) {
        // A value that does not fit in 32 bits is taken for a pointer to a record, and a smaller
        // one for a plain number. With recordWords 2, message 68 with argument 1 is logged as "68
        // 1", while a pointer to {40, 3} is logged as "68 40 3".
        const bool record = recordWords != 0 && arg > 0xFFFFFFFFull;
        g_trade.frames[key].push_back(Num(r->message) + " " + (record ? WordsOf(arg, recordWords) : Num(arg)));
        // Control messages end here: the base procedure does not see them and out is left as the
        // caller set it.
        return 0;
    }
    return FrCallBaseProc(r, arg, out);
}

} // namespace

TradeFakes& Trade() { return g_trade; }
// Assigns over the object instead of replacing it, so a reference taken from Trade() stays bound.
// References to elements inside its containers do not survive.
void TradeReset() { g_trade = TradeFakes{}; }
// Compares whole entries, arguments included: "TrdCliOfferItem" does not count an entry
// "TrdCliOfferItem 40 3".
size_t TradeCount(const std::string& call) { return size_t(std::count(g_trade.calls.begin(), g_trade.calls.end(), call)); }

// The trade client.
uint32_t TrdCliCancel() { return Request("TrdCliCancel"); }
uint32_t TrdCliAccept() { return Request("TrdCliAccept"); }
uint32_t TrdCliOfferItem(uint32_t item, uint32_t quantity) { return Request("TrdCliOfferItem", Num(item) + " " + Num(quantity)); }
uint32_t TrdCliWithdrawAccept() { return Request("TrdCliWithdrawAccept"); }
uint32_t TrdCliRemoveItem(uint32_t item) { return Request("TrdCliRemoveItem", Num(item)); }
uint32_t TrdCliWithdrawOffer() { return Request("TrdCliWithdrawOffer"); }
uint32_t TrdCliSubmitOffer(uint32_t gold) { return Request("TrdCliSubmitOffer", Num(gold)); }
bool TrdCliIsRequestPending() { return false; }
void TrdCliGetOffer(uint32_t* gold, uint32_t* count, const TrdCliItem** items)
{
    *gold = g_trade.own.gold;
    *count = uint32_t(g_trade.own.items.size());
    *items = g_trade.own.items.data();
}
void TrdCliGetPartnerOffer(uint32_t* gold, uint32_t* count, const TrdCliItem** items)
{
    *gold = g_trade.partner.gold;
    *count = uint32_t(g_trade.partner.items.size());
    *items = g_trade.partner.items.data();
}

// The character client.
void CharCliSendRequest66(uint32_t agent) { Call("CharCliSendRequest66 " + Num(agent)); }
// The number is looked up among the scripted names, and one without a name gives null instead of
// an empty text.
EncodedText CharCliGetPlayerName(uint32_t n)
{
    const auto it = g_trade.names.find(n);
    return it != g_trade.names.end() ? TextEncodeIdArgs(8, 7, it->second.c_str(), 0) : nullptr;
}
// Returns the stored string itself, so the pointer is valid while that entry of names is
// unchanged.
const char16_t* CharCliGetPlayerName2(uint32_t n)
{
    const auto it = g_trade.names.find(n);
    return it != g_trade.names.end() ? it->second.c_str() : nullptr;
}
// On a hit the whole entry is zeroed before agent and owner are set, so no stale field of the
// caller's buffer remains. On a miss out is not written.
uint32_t CharCliGetPet(uint32_t agent, ChCliPetEntry* out)
{
    const auto it = g_trade.petOwner.find(agent);
    if (it == g_trade.petOwner.end())
        return 0;
    *out = ChCliPetEntry{};
    out->agent = agent;
    out->owner = it->second;
    return 1;
}

// The item client.
void ItCliSendRequest113() { Call("ItCliSendRequest113"); }
void ItCliSendRequest114() { Call("ItCliSendRequest114"); }
void ItCliSendRequest115() { Call("ItCliSendRequest115"); }
void ItCliSendRequest120(uint32_t a, uint32_t item) { Call("ItCliSendRequest120 " + Num(a) + " " + Num(item)); }
void ItCliSendRequest121(uint32_t key, uint32_t item) { Call("ItCliSendRequest121 " + Num(key) + " " + Num(item)); }
// Membership in known decides the result; a type or flags scripted for an item outside known are
// not reported here, and out stays untouched.
bool ItCliGetItemModel(uint32_t item, ItCliItemModel* out)
{
    if (g_trade.known.count(item) == 0)
        return false;
    *out = ItCliItemModel{};
    // The count test comes before the index because operator[] would insert a zero entry for a
    // missing item and so change the scripted state. The queries below follow the same pattern.
    out->type = g_trade.modelType.count(item) != 0 ? g_trade.modelType[item] : 0;
    out->itemFlags = g_trade.modelFlags.count(item) != 0 ? g_trade.modelFlags[item] : 0;
    return true;
}
bool ItCliIsItemKnown(uint32_t item) { return g_trade.known.count(item) != 0; }
bool ItCliHasItemExtra(uint32_t item) { return g_trade.extra.count(item) != 0; }
uint32_t ItCliGetItemStatusFlags(uint32_t item) { return g_trade.statusFlags.count(item) != 0 ? g_trade.statusFlags[item] : 0; }
// An item without a scripted bag is reported in bag 16, so a test has to set bagOf to place it
// elsewhere.
uint32_t ItCliGetItemBagNumber(uint32_t item) { return g_trade.bagOf.count(item) != 0 ? g_trade.bagOf[item] : 16; }
// The default is 1, not 0, so an item counts as a single piece unless a test scripts a stack.
uint32_t ItCliGetItemQuantity(uint32_t item) { return g_trade.quantity.count(item) != 0 ? g_trade.quantity[item] : 1; }
uint32_t ItCliGetItemValue(uint32_t item) { return g_trade.value.count(item) != 0 ? g_trade.value[item] : 0; }
uint32_t ItCliGetItemModifier606(uint32_t item) { return g_trade.modifier606.count(item) != 0 ? g_trade.modifier606[item] : 0; }
uint32_t ItCliGetItemInventory(uint32_t item) { return g_trade.known.count(item) != 0 ? 900 : 0; }
// Returns the number of slots in the bag, not the number copied. With three slots and max 2, two
// ids are written and 3 is returned, so a caller must limit its loop by its own max as well.
uint32_t ItCliGetBagItems(uint32_t number, uint32_t* out, uint32_t max)
{
    const auto it = g_trade.bags.find(number);
    if (it == g_trade.bags.end())
        return 0;
    for (uint32_t i = 0; i < it->second.size() && i < max; ++i)
        out[i] = it->second[i];
    return uint32_t(it->second.size());
}
uint32_t ItCliGetGold() { return 100000; }
// A name that shows the item, the options and the quantity: "i40/1027/3".
EncodedText ItCliGetItemNameSimple(uint32_t item, uint32_t options, uint32_t quantity)
{
    const std::string s = "i" + Num(item) + "/" + Num(options) + "/" + Num(quantity);
    // Widening char by char is enough because the string holds only digits, slashes and the letter
    // i.
    const std::u16string wide(s.begin(), s.end());
    return TextEncodeIdArgs(8, 7, wide.c_str(), 0);
}

// The chat, sounds, recent names, icons, item operations.
void CommCliShowText(uint32_t channel, EncodedText text)
{
    // The words are copied out at once, so the log does not depend on how long the encoded text
    // lives.
    std::vector<uint16_t> words = HudWords(text);
    g_trade.chat.emplace_back(channel, words);
}
void UiPlaySound(const char16_t* name, uint32_t) { Call("UiPlaySound " + UiKitArgText(name)); }
void FriendAddRecentName(const char16_t* name, const char16_t* account, uint32_t kind)
{
    Call("FriendAddRecentName " + Narrow(name) + " " + Narrow(account) + " " + Num(kind));
}
void UiIconForget(uint32_t item) { Call("UiIconForget " + Num(item)); }
void UiIconForgetAndAnnounce(uint32_t item) { Call("UiIconForgetAndAnnounce " + Num(item)); }
void GmItemEquip(uint32_t item, uint32_t agent) { Call("GmItemEquip " + Num(item) + " " + Num(agent)); }
// Reports success in every case; refuse is consulted for trade client requests only.
uint32_t GmItemMove(uint32_t item, uint32_t count, uint32_t bag, uint32_t slot)
{
    Call("GmItemMove " + Num(item) + " " + Num(count) + " " + Num(bag) + " " + Num(slot));
    return 1;
}
void PyCliFollowRedirect() { Call("PyCliFollowRedirect"); }
// Reads the agent through the pointer, so the caller must pass a hero.
void GmCtlSkListContextRefreshParty(const PyCliHero* hero) { Call("GmCtlSkListContextRefreshParty " + Num(hero->agent)); }

// The hero commander: scripted slots.
namespace {
// Storage for the entries that GmHeroCommanderFind hands out. Map nodes do not move, so a pointer
// to one hero's entry stays valid while others are added.
std::map<uint32_t, GmHeroEntry> g_heroEntries;
} // namespace
GmHeroEntry* GmHeroCommanderFind(uint32_t hero)
{
    const auto it = g_trade.heroSlot.find(hero);
    if (it == g_trade.heroSlot.end())
        return nullptr;
    // The entry is rebuilt from heroSlot on each lookup, so a slot changed by the test shows up at
    // the next find, and anything a caller wrote into the entry is lost then.
    g_heroEntries[hero] = GmHeroEntry{0, it->second, hero};
    return &g_heroEntries[hero];
}
// Only logs the request. heroSlot is not changed, so a later find answers as before until the test
// scripts a slot.
GmHeroEntry* GmHeroCommanderAdd(uint32_t hero)
{
    Call("GmHeroCommanderAdd " + Num(hero));
    return nullptr;
}
void GmHeroCommanderRemove(uint32_t hero) { Call("GmHeroCommanderRemove " + Num(hero)); }
void GmHeroCommanderSync() { Call("GmHeroCommanderSync"); }

// The windows and controls the handlers and the trade window create.
uint32_t GmTradeCartProc(const FrMsgRecord* r, uintptr_t a, void* o) { return Recorder(r, a, o, 0, 2); }
// The last two arguments are the word counts for the creation parameter and for message records.
// Here both are 2, so a parameter {5, 3} is logged as "create 5 3".
uint32_t MarpConfirmRemovalProc(const FrMsgRecord* r, uintptr_t a, void* o) { return Recorder(r, a, o, 2, 2); }
uint32_t AgentCommanderWindowProc(const FrMsgRecord* r, uintptr_t a, void* o) { return Recorder(r, a, o, 0, 0); }
uint32_t BookWindowProc(const FrMsgRecord* r, uintptr_t a, void* o) { return Recorder(r, a, o, 0, 0); }
uint32_t ScoreSummaryProc(const FrMsgRecord* r, uintptr_t a, void* o) { return Recorder(r, a, o, 1, 1); }
// Six words of the creation parameter are read, so it must be at least that long. With a record
// count of 0, message arguments are logged as plain numbers, even when they are pointers.
uint32_t SalvageWindowProc(const FrMsgRecord* r, uintptr_t a, void* o) { return Recorder(r, a, o, 6, 0); }
uint32_t InvUpgradeWindowProc(const FrMsgRecord* r, uintptr_t a, void* o) { return Recorder(r, a, o, 4, 0); }
uint32_t SkillTomeWindowProc(const FrMsgRecord* r, uintptr_t a, void* o) { return Recorder(r, a, o, 3, 0); }
// Creation is logged without words, while a record sent with a control message is logged by its
// first word.
uint32_t VendorWindowProc(const FrMsgRecord* r, uintptr_t a, void* o) { return Recorder(r, a, o, 0, 1); }
uint32_t PartyBattleWindowProc(const FrMsgRecord* r, uintptr_t a, void* o) { return Recorder(r, a, o, 2, 0); }
uint32_t InventoryWindowProc(const FrMsgRecord* r, uintptr_t a, void* o) { return Recorder(r, a, o, 0, 0); }
uint32_t AutoTournWindowProc(const FrMsgRecord* r, uintptr_t a, void* o) { return Recorder(r, a, o, 0, 0); }
// A pet commander window shows the pet of its parameter {pet} and answers
// message 64 with it.
uint32_t PetCommanderWindowProc(const FrMsgRecord* r, uintptr_t a, void* o)
{
    if (r->message == FR_MSG_ATTACH && r->frame != 0) {
        const uintptr_t p = ParamOf(a);
        // The pet is kept as the frame's user value, so several pet windows can be open and each
        // answers for its own. A null parameter stores 0.
        FrSetUserValue(r->frame, p != 0 ? *reinterpret_cast<const uint32_t*>(p) : 0);
        g_trade.frames[KeyOf(r->frame)].push_back("create " + WordsOf(p, 1));
    } else if (r->message == 64) {
        // The caller may pass no result buffer. The query is answered without an entry in frames,
        // unlike the control messages that go through Recorder.
        if (o != nullptr)
            *static_cast<uint32_t*>(o) = FrGetUserValue(r->frame);
        return 0;
    }
    return FrCallBaseProc(r, a, o);
}
// The message dialogs: their text and captions are recorded by child id
// ("text <dump of words>" is kept as the words' hex).
uint32_t UiCtlDlgMsgProc(const FrMsgRecord* r, uintptr_t a, void* o)
{
    if (r->message == FR_MSG_CLASS_INFO) {
        // Names CtlDefProc as the base class, which is where FrCallBaseProc leads for messages not
        // handled here.
        reinterpret_cast<FrClassInfo*>(a)->base = CtlDefProc;
        return 0;
    }
    if (r->message == FR_MSG_ATTACH && r->frame != 0) {
        const auto* create = reinterpret_cast<const DlgMsgCreate*>(ParamOf(a));
        std::string words;
        if (create != nullptr && create->text != nullptr)
            for (uint16_t w : HudWords(create->text))
                words += Num(w) + " ";
        // Words are written in decimal, each followed by a space, so {5, 6} gives "text 5 6 ". A
        // dialog created without text still leaves an entry, "text ".
        g_trade.frames[KeyOf(r->frame)].push_back("text " + words);
        return 0;
    }
    if (r->frame != 0 && (r->message == DLG_MSG_MSG_CAPTION_4 || r->message == DLG_MSG_MSG_CAPTION_6)) {
        // For the caption messages the argument is the encoded text itself, not a pointer to a
        // record.
        const std::vector<uint16_t> caption = HudWords(reinterpret_cast<EncodedText>(a));
        g_trade.frames[KeyOf(r->frame)].push_back(Num(r->message) + " " + HudTextDump({caption}).at(0));
        return 0;
    }
    return FrCallBaseProc(r, a, o);
}

// The world draw of the game view: no map and no avatars are in view.
void AvCollectModels(TArray<HHandle>* list, uint32_t* start, float, uint32_t* count)
{
    *start = list->Count();
    *count = 0;
}
// The direction is the same for every view, so the draw does not depend on the camera a test sets
// up.
void MapPrepareView(const Vec3&, const Vec3&, float, const Vec3&, Vec3* direction) { *direction = Vec3{0, 1, 0}; }
void MapBuildDrawList(TArray<HGrModel>*, TArray<HGrModel>*, float, uint32_t* work, uint8_t* state)
{
    *work = 0;
    // Four state bytes are cleared, so the caller's buffer must have room for four.
    state[0] = state[1] = state[2] = state[3] = 0;
}
uint32_t GrDeviceFlush(HGrDevice) { return 1; }
void PostProcRender(uint32_t, const HGrModel*, uint32_t, const HGrModel*, uint32_t, const uint32_t*) {}
