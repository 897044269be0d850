// GmViewItems: the game view's broadcasts that act on items (icons, the
// book, salvage, upgrades, equipping and moving), start or answer a player
// trade, and open, close or feed game windows: the registry windows, the
// vendor and NPC windows, the hero and pet commanders, the party windows
// and the template windows.
//
// Invariants:
// - Every record that comes from outside the process (the game state's
//   broadcasts carry the server's values) is checked before use: a missing
//   record, an item or agent of 0, a kind out of range or a window in the
//   wrong state is logged and the broadcast ignored.
// - At most one trade window exists; a trade start while one is open is
//   ignored, and a trade request to another partner ends the open one first.
// - The pending salvage pair and upgrade record live in the game view's
//   state until the next broadcast of their kind.
#include <cstdint>
#include <type_traits>

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmAgentCommander.h"
#include "Products/Kv/GameView/GmContext.h"
#include "Products/Kv/GameView/GmHeroCommander.h"
#include "Products/Kv/GameView/GmItem.h"
#include "Products/Kv/GameView/GmItemNeighbour.h"
#include "Products/Kv/GameView/GmPetCommander.h"
#include "Products/Kv/GameView/GmSplit.h"
#include "Products/Kv/GameView/GmTrade.h"
#include "Products/Kv/GameView/GmViewInt.h"
#include "Products/Kv/GameView/GvNeighbour.h"
#include "Products/Kv/GameView/PtRedirect.h"
#include "Products/Kv/GameView/VnBagPref.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ChCliInt.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/FriendApi.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/ItCliInt.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/State/TrdCliApi.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlPanel.h"
#include "Products/Kv/UiCtl/UiIcon.h"
#include "Products/Kv/Windows/Templates/TemplatesStorageMenu.h"
#include "Products/Kv/Windows/WinViewMsg.h"

namespace {

// Registration and dispatch form a pair here: this table and one party id chosen at registration
// name what the view subscribes to, and one switch later receives those ids with their argument.
// Short cases act in place, while longer ones go to the helpers below, which check the record and
// then send a request or open a window by registry row. Salvage and upgrades take several
// broadcasts, so their values wait in the shared view state: the salvage target must arrive before
// the salvage request, and the upgrade words are filled in before the upgrade window reads them.
constexpr uint32_t kBroadcasts[] = {
    UI_MSG_NOTICE_119_0,    UI_MSG_NOTICE_119_1,     UI_MSG_NOTICE_119_2,        UI_MSG_NOTICE_119_3,       UI_MSG_NOTICE_119_4,
    UI_MSG_SKILL_OFFER,  UI_MSG_TOTAL,     UI_MSG_TEXT_241,             UI_MSG_REQUEST_BIT,      UI_MSG_DIALOG_TEXT,
    UI_MSG_DIALOG,        UI_MSG_ITEM_BAG_ATTACHED,   UI_MSG_ITEM_LEFT_SLOT,         UI_MSG_ITEM_301,            AV_MSG_ITEM_PICKED,
    UI_MSG_ITEM_EXCHANGE_OLD, UI_MSG_ITEM_345,       UI_MSG_ITEM_346,     UI_MSG_ITEM_348,    UI_MSG_ITEM_349,
    INV_UI_SALVAGE_TARGET,   UI_MSG_ITEM_330,     UI_MSG_ITEM_CHANGED,      UI_MSG_ITEM_FILES_LOADED,       UI_MSG_ITEM_352,
    UI_MSG_ITEM_351,   UI_MSG_ITEM_353,  UI_MSG_PARTY_ACTIVITY,    UI_MSG_PARTY_HERO_ADDED,       UI_MSG_PARTY_HERO_REMOVED,
    UI_MSG_PARTY_PLAYER_ADDED,   UI_MSG_PARTY_BUSY,     UI_MSG_PARTY_FLAG5,         UI_MSG_PARTY_PENDING,    UI_MSG_TRADE_OPENED,
    UI_MSG_AUTO_TOURN_TOGGLE, GMSTATUS_MSG_BUTTON_2, GMSKBAR_UI_OPEN_DECK,    INV_UI_DYE_EQUIPMENT,             UI_MSG_HAIR_STYLE,
    UI_MSG_HELP_GUIDE,     UI_MSG_HERO_WINDOW_CLOSE,     UI_MSG_HERO_WINDOW_OPEN,         UI_MSG_HERO_WINDOW_TOGGLE,      INV_UI_EQUIP,
    INV_UI_MOVE,          UI_MSG_TRADE_REQUEST,  INV_UI_UPGRADE,          UI_MSG_PARTY_BATTLE,     UI_MSG_PARTY_SEARCH_TOGGLE,
    UI_MSG_PET_WINDOW_CLOSE,      UI_MSG_PET_WINDOW_OPEN,       UI_MSG_PET_WINDOW_TOGGLE,        TEMPLATES_MSG_CLOSE,   TEMPLATES_MSG_IS_OPEN,
    TEMPLATES_MSG_LOAD,  TEMPLATES_MSG_MANAGE, TEMPLATES_MSG_SAVE,    TEMPLATES_MSG_CODE,
};

// Registry rows.
enum : uint32_t {
    // The first of a run of rows, one for each hero slot: the row of a commander window is this
    // value plus the slot, so a slot must be range-checked before it is added.
    kWinAgentCommander = 0,
    kWinAutoTourn = 9,
    kWinDeckBuilder = 10,
    kWinDye = 11,
    kWinFeatBoard = 12,
    kWinHairStyle = 15,
    kWinHelpGuide = 16,
    kWinInventory = 17,
    kWinInvAccount = 18,
    kWinInvUpgrade = 22,
    kWinMapWindow = 23,
    kWinMercenaries = 24,
    kWinNpcInteract = 25,
    kWinPartyBattle = 27,
    kWinPartySearch = 29,
    kWinPetPlayer = 30,
    // The row for the pet of the hero in slot 0. A hero in slot 2 has its pet in row 33, directly
    // after the player's own pet row and the rows of slots 0 and 1.
    kWinPetHero0 = 31,
    kWinSalvage = 40,
    kWinSkillCapture = 43,
    kWinSkillPlace = 44,
    kWinSkillTome = 45,
    // The first of seven template rows, 46 to 52. A template number of 7 would give row 53, which
    // is the trade window, hence the range checks against kTemplateWindows.
    kWinTemplateBase = 46,
    kWinTrade = 53,
    kWinVendor = 54,
    kWinNpcVendor = 55,
    kWinVote = 56,
};
// Counts from kWinPetPlayer, so a scan covers rows 30 to 37: the player's pet first, then the
// heroes' pets.
constexpr uint32_t kPetWindows = 8;
constexpr uint32_t kTemplateWindows = 7;

// Children of the game view reached here.
enum : int32_t {
    // These are child ids of the view itself, used directly with FrGetChildById and FrCreate. They
    // must not be mixed with registry rows, which go through ChildOf first.
    kPartyNotice = 6,
    kBook = 10,
    kEquipConfirm = 80,
    kMoveConfirm = 81,
    kMovePartConfirm = 82,
    kParty = 88,
    kRedirect = 89,
    kSalvageAsk = 97,
    kSalvageAskFlagged = 98,
    kMoveSplit = 106,
    kTradeButton = 111,
};

// Flag preferences.
constexpr uint32_t kPrefPickHint = 48;
constexpr uint32_t kPrefPartyShown = 36;

// A move with this slot names no particular slot: OnMove skips the slot lookup and hands the
// number on unchanged.
constexpr uint32_t kNoSlot = 255;
constexpr uint32_t kNoValue = 1512;
constexpr uint32_t kTradeSound = 134899;

// Registry rows and child ids differ by a fixed offset. Lookups by row go through here, so the two
// numberings stay in step.
int32_t ChildOf(uint32_t row) { return static_cast<int32_t>(row) + GMVIEW_WINDOW_FIRST_CHILD; }

HFrame Window(HFrame view, uint32_t row) { return FrGetChildById(view, ChildOf(row)); }

// Callers often pass the address of a local record as param. Such a record lives only until the
// caller returns, so a window has to take what it needs from it while it is being opened.
void Open(HFrame view, uint32_t row, uintptr_t param) { GmViewOpenWindow(view, row, 1, param); }

void Close(HFrame view, uint32_t row) { GmViewOpenWindow(view, row, 0, 0); }

void Toggle(HFrame view, uint32_t row, uintptr_t param)
{
    // The window's presence decides the direction, so no separate open flag has to be kept in
    // step. The param matters only when this opens the window.
    GmViewOpenWindow(view, row, Window(view, row) == 0 ? 1 : 0, param);
}

// The record of broadcast Id as the message table types it, or null
// (logged) when its producer sent none.
template <uint32_t Id>
auto Record(uintptr_t arg)
{
    // The id is a template argument so that the message table picks the record type at compile
    // time. Callers get a typed pointer and still have to test it for null.
    const auto record = FrUiArg<Id>(arg);
    if (record == nullptr) LogMsg(LOG_LEVEL_ERROR, "GmView: broadcast %#x without its record", Id);
    return record;
}

// Word Index of the word record of broadcast Id, or false (logged) for a
// missing record.
template <uint32_t Id, size_t Index>
bool Word(uintptr_t arg, uint32_t* out)
{
    const auto* const record = Record<Id>(arg);
    if (record == nullptr) return false;
    // The index is checked against the record's declared array at compile time, so a wrong word
    // number fails the build instead of reading past the record.
    static_assert(Index < std::extent_v<decltype(record->w)>, "a word past the record");
    *out = record->w[Index];
    return true;
}

void PlayFile(uint32_t id)
{
    // UiPlaySound takes a name, so the numeric file id is first encoded into a file name in this
    // local buffer.
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdEncode(id, 0, name);
    UiPlaySound(name, 0);
}

// The player number whose character is agent, 0 for none.
uint32_t PlayerOfAgent(uint32_t agent)
{
    const ChCliContext* const context = ChCliGetContext();
    if (context == nullptr || agent == 0)
        return 0;
    // The search starts at 1 because 0 is the answer for no player. It is linear over the player
    // table and returns the first match.
    for (uint32_t n = 1; n < context->players.size(); ++n)
        if (context->players[n].agent == agent)
            return n;
    return 0;
}

// Another player of the game with an agent goes into the recent names.
void AddRecentPlayer(uint32_t player, uint32_t kind)
{
    // Three cases are dropped quietly: no player, the player's own number, and a player who has no
    // agent at the moment. Party lists can contain all three, so callers need not filter.
    if (player == 0 || player == MsCliGetOwnPlayerNumber() || CharCliGetPlayerAgent(player) == 0)
        return;
    const char16_t* const name = CharCliGetPlayerName2(player);
    FriendAddRecentName(name, name, kind);
}

EncodedText ItemName(uint32_t item)
{
    const EncodedText name = ItCliGetItemNameSimple(item, 0, 0);
    // Text 3 stands in when the item has no name, so the dialogs and titles that use this function
    // get a text and not null.
    return name != nullptr ? name : TextEncodeId(3);
}

// A confirmation (buttons 25 and 26) of an item, answered to the game view
// as notification 11 (yes) or 9 (no).
void AskAboutItem(HFrame view, int32_t child, uint32_t text, uint32_t item)
{
    const TextParam name = TextParam::Text(10, ItemName(item));
    UiCtlDlgAskYesNo(view, child, 0x95030, TextEncodeIdPairs(text, &name, 1));
}

uint32_t ItemFlags(uint32_t item)
{
    ItCliItemModel model{};
    // An item without a model reports no flags. In OnSalvage it then fails each of the flag tests,
    // and only its value can still make it unusual.
    return ItCliGetItemModel(item, &model) ? model.itemFlags : 0;
}

// Items ------------------------------------------------------------------------------------

void OnSalvage(HFrame view, uintptr_t arg)
{
    // {-, item, b, c, d}
    const auto* const salvage = FrUiArg<UI_MSG_ITEM_345>(arg);
    if (salvage == nullptr || salvage->w[1] == 0) {
        LogMsg(LOG_LEVEL_ERROR, "GmView: a salvage request without its item");
        return;
    }
    const uint32_t* w = salvage->w;
    const uint32_t item = w[1];
    // The kit comes from the pair stored by the last INV_UI_SALVAGE_TARGET, not from this
    // broadcast. It is 0 when no target was ever given.
    const uint32_t kit = GmViewGetState().salvage[1];
    // The window's record: the item, its three components, then the pending
    // pair's target and kit (the window closes when the kit is used up).
    const uint32_t record[6] = {item, w[2], w[3], w[4], GmViewGetState().salvage[0], kit};
    const uint32_t flags = ItemFlags(item);
    const uint32_t value = ItCliGetItemValue(item);
    // Without a kit the modifier is 0, which skips the special branch for modifier 3 below.
    const uint32_t modifier = kit != 0 ? ItCliGetItemModifier606(kit) : 0;
    // Each test is true when at least one bit of its mask is set. Flags of 0x100 alone make an
    // item unusual, 0x10000 alone makes it guarded, and 0x400000 alone makes it marked. An item
    // can be several of these at once, so the order of the branches below decides the outcome.
    const bool unusual = value == kNoValue || (flags & 0x1100) != 0;
    const bool guarded = (flags & 0x4110000) != 0;
    const bool marked = (flags & 0x420000) != 0;
    const bool bit23 = (flags & 0x800000) != 0;
    // An unusual item is turned away with a text and request 113 before the kit is considered. For
    // example, value 1512 with flags 0 ends here, while value 1512 with flags 0x10000 is guarded
    // and goes on. Past this point an unusual item is therefore also guarded.
    if (unusual && !guarded) {
        CommCliShowText(7, TextEncodeId(2516));
        ItCliSendRequest113();
        return;
    }
    // A kit with modifier 3 never leads to the component window. An unmarked item is confirmed at
    // once with request 115, and a marked one (flags 0x20000 or 0x400000) is asked about first.
    if (modifier == 3) {
        if (!marked)
            ItCliSendRequest115();
        else
            AskAboutItem(view, kSalvageAsk, 31618, item);
        return;
    }
    // With other kits, an item that has none of the four traits needs no question: value 100 with
    // flags 0 sends request 115 straight away.
    if (!unusual && !guarded && !bit23 && !marked) {
        ItCliSendRequest115();
        return;
    }
    // What is left has at least one trait. Flags 0x400000 open the salvage window with the record,
    // while 0x800000, alone or with others, asks the yes or no question instead.
    if (!bit23)
        Open(view, kWinSalvage, reinterpret_cast<uintptr_t>(record));
    else
        AskAboutItem(view, kSalvageAskFlagged, 44178, item);
}

void OnItemPicked(HFrame view, uintptr_t arg)
{
    uint32_t item = 0;
    // The preference works as a one-time switch: nothing happens once it is off. The record is
    // read first because the item number is needed for the test after it.
    if (!Word<AV_MSG_ITEM_PICKED, 0>(arg, &item) || item == 0 || PrefGetFlag(kPrefPickHint) == 0)
        return;
    if (MsCliGetMapWord1() == 1) {
        // Items of type 6 or 20 return without clearing the preference, so the hint remains for
        // the next item that is picked up.
        ItCliItemModel model{};
        if (ItCliGetItemModel(item, &model) && (model.type == 6 || model.type == 20))
            return;
        if (const HFrame inventory = GmViewOpenWindow(view, kWinInventory, 1, 0); inventory != 0)
            FrSendMsg(inventory, INV_WINDOW_MSG_OPEN, 0, nullptr);
    }
    // Cleared after the inventory was opened, and also when the map word is not 1, in which case
    // no window opens at all. Either way later pickups stay quiet.
    PrefSetFlag(kPrefPickHint, 0);
}

void OnEquip(HFrame view, uintptr_t arg)
{
    // {item, agent}
    const auto* const equip = FrUiArg<INV_UI_EQUIP>(arg);
    if (equip == nullptr || equip->w[0] == 0 || equip->w[1] == 0) {
        LogMsg(LOG_LEVEL_ERROR, "GmView: an equip request without its item or agent; ignored");
        return;
    }
    const uint32_t item = equip->w[0];
    const uint32_t agent = equip->w[1];
    // Non-zero status flags put a confirmation between the request and the action. The agent is
    // sent to that confirmation as its word, because the creation record holds only the item and
    // the kind.
    if (ItCliGetItemStatusFlags(item) != 0) {
        if (const HFrame confirm = GmViewOpenConfirm(view, kEquipConfirm, item, MARP_REMOVAL_EQUIP); confirm != 0)
            FrSendMsg(confirm, MARP_REMOVAL_MSG_SET_WORD, agent, nullptr);
        return;
    }
    GmItemEquip(item, agent);
}

// Bag 5 and bags 7 to 15 count; bag 6 and bags from 16 up do not. OnMove applies this to the
// target bag for the moved item, and to the source bag for the item that occupies the target slot.
bool SpecialBag(uint32_t bag) { return bag == 5 || (bag >= 7 && bag <= 15); }

void OnMove(HFrame view, uintptr_t arg)
{
    // {item, bag, slot, split}
    const auto* const move = FrUiArg<INV_UI_MOVE>(arg);
    if (move == nullptr || move->w[0] == 0) {
        LogMsg(LOG_LEVEL_ERROR, "GmView: a move request without its item; ignored");
        return;
    }
    const uint32_t* w = move->w;
    const uint32_t item = w[0], bag = w[1], slot = w[2];
    const bool split = w[3] != 0;
    const uint32_t source = ItCliGetItemBagNumber(item);
    uint32_t other = 0;
    // The slot is checked before anything else is decided, since the item already in it affects
    // the confirmation. With 20 slots reported, slot 19 is accepted and slot 20 refused. The
    // separate limit of 64 keeps the read inside the local array whatever count is returned.
    if (slot != kNoSlot) {
        uint32_t slots[64] = {};
        const uint32_t count = ItCliGetBagItems(bag, slots, 64);
        if (slot >= count || slot >= 64) {
            LogMsg(LOG_LEVEL_ERROR, "GmView: a move of item %u to slot %u of bag %u, which has %u slots; ignored", item, slot, bag,
                   count);
            return;
        }
        other = slots[slot];
    }
    const bool flagged = ItCliGetItemStatusFlags(item) != 0;
    const bool otherFlagged = other != 0 && ItCliGetItemStatusFlags(other) != 0;
    // Two ways lead to a confirmation: the moved item is flagged and either goes to a special bag
    // or is split, or the item in the target slot is flagged and the source bag is special. Moving
    // a plain item from bag 8 onto a flagged one in bag 1 therefore asks, although the moved item
    // itself has no flags.
    if ((flagged && (SpecialBag(bag) || split)) || (otherFlagged && SpecialBag(source))) {
        // A split uses its own child and kind, so the two questions can be told apart. The target
        // bag and slot follow as a message once the confirmation exists, and nothing is moved
        // here.
        const HFrame confirm = split ? GmViewOpenConfirm(view, kMovePartConfirm, item, MARP_REMOVAL_SPLIT)
                                   : GmViewOpenConfirm(view, kMoveConfirm, item, MARP_REMOVAL_STORAGE);
        const uint32_t where[2] = {bag, slot};
        if (confirm != 0)
            FrSendMsg(confirm, MARP_REMOVAL_MSG_SET_PAIR, reinterpret_cast<uintptr_t>(where), nullptr);
        return;
    }
    if (split) {
        // An earlier split prompt is destroyed first, because the new one takes the same child id
        // and must carry the new item and target.
        if (const HFrame old = FrGetChildById(view, kMoveSplit); old != 0)
            FrDestroy(old);
        const GmSplitParam param{item, 32942, 32945};
        const HFrame prompt =
            FrCreate(view, 0, kMoveSplit, GmItemSplitProc, reinterpret_cast<uintptr_t>(&param), nullptr);
        // The prompt is created with the item and its texts only. Where the split part should go
        // is sent afterwards, and only to a prompt that was really made.
        const uint32_t where[2] = {bag, slot};
        if (prompt != 0 && FrIsValid(prompt) != 0)
            FrSendMsg(prompt, GM_ITEM_SPLIT_MSG_SET_WORDS, reinterpret_cast<uintptr_t>(where), nullptr);
        return;
    }
    // Without a split the whole stack moves, so the full quantity is read at this moment.
    GmItemMove(item, ItCliGetItemQuantity(item), bag, slot);
}

// Trade ------------------------------------------------------------------------------------

void OnTradeRequest(HFrame view, uintptr_t arg)
{
    uint32_t agent = 0;
    if (!Word<UI_MSG_TRADE_REQUEST, 0>(arg, &agent))
        return;
    if (agent == 0 || !AvExists(agent)) {
        LogMsg(LOG_LEVEL_ERROR, "GmView: a trade request for agent %u, which has no avatar; ignored", agent);
        return;
    }
    // A request with no trade window open goes straight to the server call. Only an open window
    // makes it necessary to know which player the agent belongs to.
    if (const HFrame trade = Window(view, kWinTrade); trade != 0) {
        const uint32_t player = PlayerOfAgent(agent);
        if (player == 0) {
            LogMsg(LOG_LEVEL_ERROR, "GmView: a trade request for agent %u, which is no player; ignored", agent);
            return;
        }
        // Asking again for the current partner sends the open window a message and no new request,
        // so the running trade is kept.
        if (GmViewAskWord(trade, GM_TRADE_MSG_PARTNER) == player) {
            FrSendMsg(trade, GM_TRADE_MSG_VIEW, 0, nullptr);
            return;
        }
        // The old window has to go before the new request is sent, since OnTradeOpened ignores a
        // trade that starts while a trade window exists.
        FrDestroy(trade);
        TrdCliCancel();
    }
    CharCliSendRequest66(agent);
}

void OnTradeOpened(HFrame view, uintptr_t arg)
{
    // {prompt, the partner's agent}
    const auto* const trade = FrUiArg<UI_MSG_TRADE_OPENED>(arg);
    if (trade == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "GmView: a trade without its record; ignored");
        return;
    }
    // This check comes before the recent name, the sound and the inventory, so an ignored trade
    // leaves no side effects behind.
    if (Window(view, kWinTrade) != 0) {
        LogMsg(LOG_LEVEL_ERROR, "GmView: a trade began while the trade window is open; ignored");
        return;
    }
    const uint32_t prompt = trade->w[0];
    const uint32_t player = PlayerOfAgent(trade->w[1]);
    if (player == 0) {
        LogMsg(LOG_LEVEL_ERROR, "GmView: a trade with agent %u, which is no player; ignored", trade->w[1]);
        return;
    }
    const char16_t* const name = CharCliGetPlayerName2(player);
    FriendAddRecentName(name, name, 4);
    const char16_t* form = u"GmView-Trade";
    // A non-zero prompt word gives the sound and the prompt layout and leaves the inventory alone.
    // A word of 0 opens the inventory and hides the trade button at once. Both paths then open the
    // same trade window.
    if (prompt != 0) {
        PlayFile(kTradeSound);
        form = u"GmView-Trade-Prompt";
    } else {
        GmViewOpenWindow(view, kWinInventory, 1, 0);
        GmViewSetShown(view, kTradeButton, 0, GMVIEW_HIDE_VIEW);
    }
    // The window receives a player number, not the agent from the broadcast. This is also the
    // number OnTradeRequest later compares with the window's partner.
    const uint32_t record[2] = {prompt, player};
    Open(view, kWinTrade, reinterpret_cast<uintptr_t>(record));
    FrApplyForm(view, form);
}

// Vendors and NPC windows ------------------------------------------------------------------

void OnVendor(HFrame view, uintptr_t arg)
{
    // The dialog's head: {kind, agent, -, new}; the window reads the record of its kind.
    const StateMsgDialogHead* const head = FrUiArg<UI_MSG_DIALOG>(arg);
    if (head == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "GmView: a vendor without its record; ignored");
        return;
    }
    const uint32_t kind = head->kind, agent = head->owner;
    // Kind 6 has a window of its own; the other kinds share the vendor row and differ in size
    // only.
    const uint32_t row = kind == 6 ? kWinNpcVendor : kWinVendor;
    GmViewState& s = GmViewGetState();
    // A new dialog replaces the old window of the same row, and the other NPC windows are closed.
    // Without this mark, a dialog feeds the window that is already there.
    if (head->newDialog != 0) {
        if (const HFrame old = Window(view, row); old != 0)
            FrDestroy(old);
        s.lastNpcAgent = agent;
        GmViewCloseNpcWindows(view);
    }
    // Looked up again after the block above, because the earlier window may just have been
    // destroyed and its handle is then no longer valid.
    HFrame window = Window(view, row);
    bool opened = false;
    if (kind == 6) {
        Open(view, row, 0);
        window = Window(view, row);
        opened = true;
    } else {
        const uint32_t big = kind == 8 || kind == 9 ? 1 : 0;
        // The layout is set for a new window, or when a small one has to become big. The user
        // value remembers the size: a window at 1 that gets kind 8 or 9 needs no change, and one
        // at 1 that gets a smaller kind stays big.
        if (window == 0 || (FrGetUserValue(window) == 0 && big != 0)) {
            if (window == 0) {
                // Open returns nothing, so the frame is looked up once more. It may still be 0,
                // which the check after this block catches.
                Open(view, row, 0);
                window = Window(view, row);
                opened = true;
            }
            if (window != 0) {
                FrSetUserValue(window, big);
                if (big != 0) {
                    FrApplyForm(view, u"GmView-Vendor-Big");
                    FrSetProcFlags(window, UiCtlDlgProc, 4, 0);
                } else {
                    FrApplyForm(view, u"GmView-Vendor");
                    GmViewRestorePlacement(window, 1, 1, 91);
                }
            }
        }
    }
    if (window == 0)
        return;
    if (opened || kind == 6) {
        // The name is asked for only while the agent is active. The encoded name is preferred, a
        // plain one is wrapped into an encoded text, and text 3 is used when there is neither.
        const CharCliName name = AgIsActive(agent) ? CharCliGetAgentName(agent) : CharCliName{};
        EncodedText title = name.encoded;
        if (title == nullptr && name.plain != nullptr)
            title = TextEncodeIdArgs(8, 7, name.plain, 0);
        FrSetTitle(window, title != nullptr ? title : TextEncodeId(3));
    }
    // Sent to new and existing windows alike, after the size and title are set, so a repeated
    // dialog refreshes the contents without a new window.
    FrSendMsg(window, 64, arg, nullptr);
}

// Heroes and pets -------------------------------------------------------------------------

GmHeroEntry* HeroEntry(uint32_t hero)
{
    GmHeroEntry* const entry = GmHeroCommanderFind(hero);
    // The slot is added to a registry row by the callers, so one outside the range would reach
    // some other window. Callers can use a returned entry without testing its slot again.
    if (entry == nullptr || entry->slot >= GM_HERO_SLOTS) {
        LogMsg(LOG_LEVEL_ERROR, "GmView: hero %u has no commander window; ignored", hero);
        return nullptr;
    }
    return entry;
}

void OpenHero(HFrame view, const GmHeroEntry& entry)
{
    const HFrame window = GmViewOpenWindow(view, kWinAgentCommander + entry.slot, 1, 0);
    // The window is opened without a creation record, so it learns which hero to show from this
    // message.
    if (window != 0)
        FrSendMsg(window, GM_AGENT_CMD_MSG_AGENT, entry.hero, nullptr);
}

// Whether pet window i (0-7) shows pet.
bool PetWindowShows(HFrame view, uint32_t i, uint32_t pet)
{
    const HFrame window = Window(view, kWinPetPlayer + i);
    // A closed window never matches. An open one is asked which pet it shows, because the row
    // tells only whose pet it is.
    return window != 0 && GmViewAskWord(window, GM_PET_CMD_MSG_PET) == pet;
}

void ClosePet(HFrame view, uint32_t pet)
{
    // The broadcast names a pet and no row, so the eight windows are all asked, and each one that
    // shows this pet is closed.
    for (uint32_t i = 0; i < kPetWindows; ++i)
        if (PetWindowShows(view, i, pet))
            Close(view, kWinPetPlayer + i);
}

void OpenPet(HFrame view, uint32_t pet)
{
    ChCliPetEntry entry{};
    if (CharCliGetPet(pet, &entry) == 0) {
        LogMsg(LOG_LEVEL_ERROR, "GmView: pet %u is not known; ignored", pet);
        return;
    }
    uint32_t row = kWinPetPlayer;
    // The owner decides the row: the player's own agent uses row 30, and a hero in slot 2 uses row
    // 33. An owner that is neither has no window, and the request is dropped.
    if (entry.owner != CharCliGetPlayerAgentId()) {
        const GmHeroEntry* const hero = GmHeroCommanderFind(entry.owner);
        if (hero == nullptr || hero->slot >= GM_HERO_SLOTS) {
            LogMsg(LOG_LEVEL_ERROR, "GmView: the owner %u of pet %u has no commander; ignored", entry.owner, pet);
            return;
        }
        row = kWinPetHero0 + hero->slot;
    }
    const uint32_t record[1] = {pet};
    Open(view, row, reinterpret_cast<uintptr_t>(record));
}

// Party ------------------------------------------------------------------------------------

void OnPartyOwn(HFrame view, uintptr_t arg)
{
    if (MsCliIsObserving())
        return;
    // A missing record only skips the recent names. The party panel and the hero commanders are
    // still brought up to date below.
    if (const PyCliUiWords* const own = FrUiArg<UI_MSG_PARTY_OWN>(arg); own != nullptr) {
        const uint32_t party = own->w[0];
        const uint32_t count = PyCliGetPartyPlayerCount(party);
        for (uint32_t k = 0; k < count; ++k)
            if (const PyCliPlayer* p = PyCliGetPartyPlayer(party, k); p != nullptr)
                AddRecentPlayer(p->player, 3);
    }
    // The party is turned off and then on again, not merely shown, and the hero commanders are
    // synchronised after that.
    GmViewShowParty(view, 0);
    GmViewShowParty(view, 1);
    GmHeroCommanderSync();
}

void OnPartyPending(HFrame view, uintptr_t arg)
{
    const PyCliUiPending* const pending = Record<UI_MSG_PARTY_PENDING>(arg);
    if (pending == nullptr || MsCliGetInstanceType() == 1)
        return;
    const uint32_t value = pending->pending;
    // Only maps with flag 0x80000 tie the party panel to the pending value: it is shown at 0 and
    // hidden at any other value. On other maps its visibility is left alone.
    if ((MsCliGetMapFlags() & 0x80000) != 0)
        GmViewSetShown(view, kParty, value == 0 ? 1 : 0, GMVIEW_HIDE_VIEW);
    // The battle window opens only when nothing is pending, both party flags are set and the party
    // notice is not on screen.
    if (value == 0 && PyCliIsFlag6() && FrGetChildById(view, kPartyNotice) == 0 && PyCliIsFlag7())
        Open(view, kWinPartyBattle, 0);
}

// Templates ---------------------------------------------------------------------------------

bool TemplateOpen(HFrame view, uint32_t n) { return Window(view, kWinTemplateBase + n) != 0; }

// n from a kind word: kind 0 gives zero, kind 1 one; false (logged) beyond.
bool TemplateOfKind(uint32_t id, uint32_t kind, uint32_t zero, uint32_t one, uint32_t* n)
{
    if (kind > 1) {
        LogMsg(LOG_LEVEL_ERROR, "GmView: template broadcast %#x of kind %u; ignored", id, kind);
        return false;
    }
    *n = kind == 0 ? zero : one;
    return true;
}

void OnTemplate(HFrame view, uint32_t id, uintptr_t arg, void* out)
{
    uint32_t n = 0;
    switch (id) {
    // Kind 0 is window 0 and kind 1 is window 1. An open one is closed first, so that the new
    // request becomes the creation record of a fresh window.
    case TEMPLATES_MSG_CODE: {
        const TemplatesCodeRequest* const request = Record<TEMPLATES_MSG_CODE>(arg);
        if (request == nullptr || !TemplateOfKind(id, request->kind, 0, 1, &n))
            return;
        if (TemplateOpen(view, n))
            Close(view, kWinTemplateBase + n);
        Open(view, kWinTemplateBase + n, arg);
        return;
    }
    case TEMPLATES_MSG_CLOSE:
        // For this id and for TEMPLATES_MSG_IS_OPEN the argument is the window number itself, not
        // a pointer. The range is tested before the number is turned into a row.
        n = FrUiArg<TEMPLATES_MSG_CLOSE>(arg);
        if (n >= kTemplateWindows || !TemplateOpen(view, n)) {
            LogMsg(LOG_LEVEL_ERROR, "GmView: template window %u is not open to be closed; ignored", n);
            return;
        }
        Close(view, kWinTemplateBase + n);
        return;
    case TEMPLATES_MSG_IS_OPEN:
        n = FrUiArg<TEMPLATES_MSG_IS_OPEN>(arg);
        if (out == nullptr || n >= kTemplateWindows) {
            LogMsg(LOG_LEVEL_ERROR, "GmView: template window %u asked about without an answer word; ignored", n);
            return;
        }
        *FrUiOut<TEMPLATES_MSG_IS_OPEN>(out) = TemplateOpen(view, n) ? 1 : 0;
        return;
    case TEMPLATES_MSG_LOAD:
    case TEMPLATES_MSG_SAVE: {
        const bool load = id == TEMPLATES_MSG_LOAD;
        // Load and save have different record types, so only the pointer that fits the id is
        // filled and the other stays null. The check below refuses the request when both are null.
        const TemplatesLoadRequest* const loadRequest = load ? Record<TEMPLATES_MSG_LOAD>(arg) : nullptr;
        const TemplatesSaveRequest* const saveRequest = load ? nullptr : Record<TEMPLATES_MSG_SAVE>(arg);
        if (MsCliGetInstanceType() == 1 || (loadRequest == nullptr && saveRequest == nullptr))
            return;
        const uint32_t kind = load ? loadRequest->kind : saveRequest->kind;
        // Kind 0 loads in window 3 and saves in window 6; kind 1 loads in window 2 and saves in
        // window 5. A window that is already open is left as it is, and the new request does not
        // reach it.
        if (!TemplateOfKind(id, kind, load ? 3 : 6, load ? 2 : 5, &n))
            return;
        if (!TemplateOpen(view, n))
            Open(view, kWinTemplateBase + n, arg);
        return;
    }
    case TEMPLATES_MSG_MANAGE:
        if (TemplateOpen(view, 4)) {
            LogMsg(LOG_LEVEL_ERROR, "GmView: the template manager is open already; ignored");
            return;
        }
        Open(view, kWinTemplateBase + 4, arg);
        return;
    default:
        return;
    }
}

} // namespace

void GmViewRegisterItemBroadcasts(HFrame view)
{
    for (uint32_t id : kBroadcasts)
        FrRegisterMsg(view, id);
    // Observers and players get different party broadcasts. The choice is made once, at
    // registration, so a later change of observer mode does not swap them.
    FrRegisterMsg(view, MsCliIsObserving() ? UI_MSG_PARTY_FLAG8 : UI_MSG_PARTY_OWN);
}

// The result says whether the id belongs here, not whether anything was done: a broadcast ignored
// for a bad record still returns true. Adding an id needs both a case here and an entry in
// kBroadcasts, or it is never delivered through this registration.
bool GmViewOnItemBroadcast(HFrame view, uint32_t id, uintptr_t arg, void* out)
{
    GmViewState& s = GmViewGetState();
    uint32_t word = 0;
    switch (id) {
    // Items.
    case UI_MSG_ITEM_BAG_ATTACHED:
        if (Word<UI_MSG_ITEM_BAG_ATTACHED, 1>(arg, &word))
            if (const uint32_t pref = VnBagPrefIndex(word); pref != VN_BAG_PREF_NONE)
                PrefSetFlag(pref, 1);
        break;
    case UI_MSG_ITEM_LEFT_SLOT:
        if (Word<UI_MSG_ITEM_LEFT_SLOT, 1>(arg, &word))
            UiIconForget(word);
        break;
    case UI_MSG_ITEM_EXCHANGE_OLD:
        if (Word<UI_MSG_ITEM_EXCHANGE_OLD, 0>(arg, &word))
            UiIconForget(word);
        break;
    case UI_MSG_ITEM_CHANGED:
    case UI_MSG_ITEM_FILES_LOADED:
        if (const auto* const item = FrUiArgOf<UI_MSG_ITEM_CHANGED, UI_MSG_ITEM_FILES_LOADED>(id, arg); item != nullptr)
            UiIconForgetAndAnnounce(item->w[0]);
        else
            LogMsg(LOG_LEVEL_ERROR, "GmView: broadcast %#x without its record", id);
        break;
    case UI_MSG_ITEM_301: {
        // The NPC windows are closed before the book appears. An existing book is reused, and the
        // layout is applied only when a new one is made; the record is sent in both cases.
        GmViewCloseNpcWindows(view);
        HFrame book = FrGetChildById(view, kBook);
        if (book == 0) {
            book = FrCreate(view, 0x20, kBook, BookWindowProc, 0, u"Book");
            FrApplyForm(view, u"GmView");
        }
        if (book != 0 && FrIsValid(book) != 0)
            FrSendMsg(book, BK_MSG_OPEN, arg, nullptr);
        break;
    }
    case AV_MSG_ITEM_PICKED:
        OnItemPicked(view, arg);
        break;
    case INV_UI_SALVAGE_TARGET:
        // A missing record keeps the previous pair, because both words are replaced together or
        // not at all.
        if (const auto* const target = FrUiArg<INV_UI_SALVAGE_TARGET>(arg); target != nullptr) {
            s.salvage[0] = target->w[0];
            s.salvage[1] = target->w[1];
        }
        break;
    case UI_MSG_ITEM_345:
        OnSalvage(view, arg);
        break;
    case UI_MSG_ITEM_346:
        if (Window(view, kWinSalvage) != 0)
            Close(view, kWinSalvage);
        break;
    case UI_MSG_ITEM_348:
    case UI_MSG_ITEM_349:
        ItCliSendRequest114();
        break;
    case UI_MSG_ITEM_330:
        // The old window is closed before the record is checked, so a missing record or an unknown
        // item leaves no tome window showing outdated contents.
        Close(view, kWinSkillTome);
        if (const auto* const tome = Record<UI_MSG_ITEM_330>(arg); tome != nullptr && ItCliIsItemKnown(tome->w[0])) {
            word = tome->w[0];
            const uint32_t record[3] = {word, tome->w[1], tome->w[2]};
            if (const HFrame tome = GmViewOpenWindow(view, kWinSkillTome, 1, reinterpret_cast<uintptr_t>(record));
                tome != 0)
                FrSetTitle(tome, ItemName(word));
        }
        break;
    case INV_UI_UPGRADE: {
        // {-, value 1, item, value 3}
        const auto* const upgrade = FrUiArg<INV_UI_UPGRADE>(arg);
        if (upgrade == nullptr || upgrade->w[2] == 0) {
            LogMsg(LOG_LEVEL_ERROR, "GmView: an upgrade without its item; ignored");
            break;
        }
        // This is the first of three steps. Words 0, 1 and 3 are stored here and request 121 is
        // sent; UI_MSG_ITEM_352 supplies word 2 and sends request 120; UI_MSG_ITEM_351 then opens
        // the upgrade window with all four.
        s.upgrade[0] = upgrade->w[2];
        s.upgrade[1] = upgrade->w[1];
        s.upgrade[3] = upgrade->w[3];
        ItCliSendRequest121(ItCliGetItemInventory(s.upgrade[0]), s.upgrade[0]);
        break;
    }
    case UI_MSG_ITEM_352:
        if (!Word<UI_MSG_ITEM_352, 1>(arg, &word))
            break;
        s.upgrade[2] = word;
        // Word 3 was stored by an earlier broadcast, so the item may have gone in the meantime. It
        // is checked again right before it is sent.
        if (!ItCliIsItemKnown(s.upgrade[3])) {
            LogMsg(LOG_LEVEL_ERROR, "GmView: the upgrade's part %u is not known; nothing is sent", s.upgrade[3]);
            break;
        }
        ItCliSendRequest120(s.upgrade[1], s.upgrade[3]);
        break;
    case UI_MSG_ITEM_351: {
        const uint32_t record[4] = {s.upgrade[0], s.upgrade[1], s.upgrade[2], s.upgrade[3]};
        Open(view, kWinInvUpgrade, reinterpret_cast<uintptr_t>(record));
        break;
    }
    case UI_MSG_ITEM_353:
        if (Window(view, kWinInvUpgrade) != 0)
            Close(view, kWinInvUpgrade);
        break;
    case INV_UI_EQUIP:
        OnEquip(view, arg);
        break;
    case INV_UI_MOVE:
        OnMove(view, arg);
        break;
    case UI_MSG_TRADE_REQUEST:
        OnTradeRequest(view, arg);
        break;
    case UI_MSG_TRADE_OPENED:
        OnTradeOpened(view, arg);
        break;

    // Registry windows.
    case UI_MSG_NOTICE_119_0:
        // Closed and reopened so that the new argument is used as the creation record even when
        // the window was already there.
        Close(view, kWinInvAccount);
        Open(view, kWinInvAccount, arg);
        break;
    case UI_MSG_NOTICE_119_1:
        Open(view, kWinAutoTourn, arg);
        break;
    case GMSTATUS_MSG_BUTTON_2:
        // The argument goes in a message and not as the creation record, so it also reaches a
        // window that is already open.
        if (const HFrame window = GmViewOpenWindow(view, kWinAutoTourn, 1, 0); window != 0)
            FrSendMsg(window, ATN_WINDOW_MSG_SHOW, arg, nullptr);
        break;
    case UI_MSG_AUTO_TOURN_TOGGLE:
        Toggle(view, kWinAutoTourn, 0);
        break;
    case UI_MSG_NOTICE_119_2:
        // An open window is left untouched. A new one gets the record under the same message id
        // the broadcast had, and stays open without it when the record is missing.
        if (Window(view, kWinFeatBoard) == 0)
            if (const HFrame window = GmViewOpenWindow(view, kWinFeatBoard, 1, 0); window != 0)
                if (const StateMsgPair* const board = FrUiArg<UI_MSG_NOTICE_119_2>(arg); board != nullptr)
                    FrUiSend<UI_MSG_NOTICE_119_2>(window, *board);
        break;
    case UI_MSG_NOTICE_119_3:
    case UI_MSG_HAIR_STYLE:
        Open(view, kWinHairStyle, 0);
        break;
    case UI_MSG_NOTICE_119_4:
        Open(view, kWinMercenaries, 0);
        break;
    case UI_MSG_HELP_GUIDE:
        Open(view, kWinHelpGuide, 0);
        break;
    case UI_MSG_SKILL_OFFER:
        // The previous offer's window is removed before the new offer is checked, so an invalid
        // offer still takes the old one away.
        if (const HFrame old = Window(view, kWinSkillCapture); old != 0)
            FrDestroy(old);
        // An offer without agents or with skills outside the table opens nothing (logged).
        if (GmSkCaptureOfferValid(FrUiArg<UI_MSG_SKILL_OFFER>(arg)))
            Open(view, kWinSkillCapture, arg);
        break;
    case UI_MSG_TOTAL:
        // The total must be exactly 2: at 1 or 3 nothing opens. The conditions on the map and the
        // argument come first, so the total is read only for the matching broadcast.
        if ((MsCliGetMapFlags() & 0x40000) == 0 && MsCliGetMapId() != 212 && FrUiArg<UI_MSG_TOTAL>(arg) == 9 &&
            CharCliGetCharTotal(9) == 2)
            Open(view, kWinDeckBuilder, 0);
        break;
    case UI_MSG_TEXT_241:
        Open(view, kWinVote, arg);
        break;
    case GMSKBAR_UI_OPEN_DECK:
        // The deck builder takes the agent record as its creation record.
        Toggle(view, kWinDeckBuilder, arg);
        break;
    case INV_UI_DYE_EQUIPMENT:
        Open(view, kWinDye, arg);
        break;
    case UI_MSG_REQUEST_BIT:
        // {agent, bit, set}: the dialog's agent is word 0 (word 1 is the bit).
        if (!Word<UI_MSG_REQUEST_BIT, 0>(arg, &word))
            break;
        GmViewCloseNpcWindows(view);
        Open(view, kWinSkillPlace, arg);
        s.lastNpcAgent = word;
        break;
    case UI_MSG_DIALOG_TEXT: {
        // {1, agent, text}
        const StateMsgDialogText* const record = FrUiArg<UI_MSG_DIALOG_TEXT>(arg);
        // A missing record, a missing text and an empty text are treated alike: they close the NPC
        // window, and nothing is logged.
        if (record == nullptr || record->text == nullptr || record->text[0] == 0) {
            Close(view, kWinNpcInteract);
            break;
        }
        GmViewCloseNpcWindows(view);
        Open(view, kWinNpcInteract, arg);
        s.lastNpcAgent = record->agent;
        break;
    }
    case UI_MSG_DIALOG:
        OnVendor(view, arg);
        break;

    // Hero and pet commanders.
    case UI_MSG_HERO_WINDOW_CLOSE:
        // The close and open broadcasts carry the hero number as the argument itself, while the
        // toggle below carries it in a record and so goes through Word.
        if (const GmHeroEntry* entry = HeroEntry(FrUiArg<UI_MSG_HERO_WINDOW_CLOSE>(arg)); entry != nullptr)
            Close(view, kWinAgentCommander + entry->slot);
        break;
    case UI_MSG_HERO_WINDOW_OPEN:
        if (const GmHeroEntry* entry = HeroEntry(FrUiArg<UI_MSG_HERO_WINDOW_OPEN>(arg)); entry != nullptr)
            OpenHero(view, *entry);
        break;
    case UI_MSG_HERO_WINDOW_TOGGLE:
        if (Word<UI_MSG_HERO_WINDOW_TOGGLE, 0>(arg, &word))
            if (const GmHeroEntry* entry = GmHeroCommanderFind(word); entry != nullptr && entry->slot < GM_HERO_SLOTS) {
                if (Window(view, kWinAgentCommander + entry->slot) != 0)
                    Close(view, kWinAgentCommander + entry->slot);
                else
                    OpenHero(view, *entry);
            }
        break;
    case UI_MSG_PET_WINDOW_CLOSE:
        if (Word<UI_MSG_PET_WINDOW_CLOSE, 0>(arg, &word))
            ClosePet(view, word);
        break;
    case UI_MSG_PET_WINDOW_OPEN:
        if (Word<UI_MSG_PET_WINDOW_OPEN, 0>(arg, &word))
            OpenPet(view, word);
        break;
    case UI_MSG_PET_WINDOW_TOGGLE: {
        if (!Word<UI_MSG_PET_WINDOW_TOGGLE, 0>(arg, &word))
            break;
        uint32_t shown = 0;
        // Frames listening to this question can report the pet as shown. The word starts at 0 and
        // stays 0 when none answers, and then the eight pet windows are asked directly.
        FrUiBroadcast<GM_PET_CMD_MSG_ASK>({word}, &shown);
        bool any = shown != 0;
        for (uint32_t i = 0; i < kPetWindows && !any; ++i)
            any = PetWindowShows(view, i, word);
        if (any)
            ClosePet(view, word);
        else
            OpenPet(view, word);
        break;
    }

    // Party.
    case UI_MSG_PARTY_OWN:
        OnPartyOwn(view, arg);
        break;
    case UI_MSG_PARTY_FLAG8: {
        GmViewShowParty(view, 0);
        GmViewShowParty(view, 1);
        // The party is turned on first, and its visibility is then set from the preference, so the
        // preference has the last word.
        GmViewSetShown(view, kParty, PrefGetFlag(kPrefPartyShown) != 0 ? 1 : 0, GMVIEW_HIDE_VIEW);
        Open(view, kWinMapWindow, 0);
        break;
    }
    case UI_MSG_PARTY_ACTIVITY:
        if (Word<UI_MSG_PARTY_ACTIVITY, 0>(arg, &word) && word == 0)
            Close(view, kWinPartyBattle);
        break;
    case UI_MSG_PARTY_BATTLE:
        if (PyCliIsFlag7()) {
            const uint32_t record[2] = {FrUiArg<UI_MSG_PARTY_BATTLE>(arg), 0};
            Open(view, kWinPartyBattle, reinterpret_cast<uintptr_t>(record));
        }
        break;
    case UI_MSG_PARTY_HERO_ADDED: {
        const PyCliUiEntry* const entry = FrUiArg<UI_MSG_PARTY_HERO_ADDED>(arg);
        const auto* hero = entry != nullptr ? static_cast<const PyCliHero*>(entry->entry) : nullptr;
        if (hero != nullptr)
            GmCtlSkListContextRefreshParty(hero);
        // The skill list context is refreshed for any hero that joins, but only the player's own
        // heroes get a commander.
        if (hero != nullptr && hero->owner == MsCliGetOwnPlayerNumber())
            GmHeroCommanderAdd(hero->agent);
        break;
    }
    case UI_MSG_PARTY_HERO_REMOVED:
        // {party, hero, value, value1}: a hero of the player's commanders
        // has its window closed and its slot freed.
        if (Word<UI_MSG_PARTY_HERO_REMOVED, 1>(arg, &word) && GmHeroCommanderFind(word) != nullptr) {
            // The close broadcast must come before the removal: its handler looks the hero up to
            // find the slot, and would find no entry once the hero is removed.
            FrUiBroadcast<UI_MSG_HERO_WINDOW_CLOSE>(word);
            GmHeroCommanderRemove(word);
        }
        break;
    case UI_MSG_PARTY_PLAYER_ADDED: {
        const PyCliUiEntry* const entry = FrUiArg<UI_MSG_PARTY_PLAYER_ADDED>(arg);
        if (entry != nullptr && entry->entry != nullptr)
            AddRecentPlayer(static_cast<const PyCliPlayer*>(entry->entry)->player, 3);
        break;
    }
    case UI_MSG_PARTY_BUSY:
        if (Word<UI_MSG_PARTY_BUSY, 0>(arg, &word) && word != 0)
            Close(view, kWinPartySearch);
        break;
    case UI_MSG_PARTY_SEARCH_TOGGLE:
        Toggle(view, kWinPartySearch, 0);
        break;
    case UI_MSG_PARTY_FLAG5: {
        // The redirect panel is remade on each broadcast. The extra procedure, the order and the
        // layout are applied only if the creation succeeded.
        if (const HFrame old = FrGetChildById(view, kRedirect); old != 0)
            FrDestroy(old);
        const HFrame panel = FrCreate(view, 0, kRedirect, PtRedirectProc, 0, u"DlgRedirect");
        if (panel != 0 && FrIsValid(panel) != 0) {
            FrAddProc(panel, UiCtlTipProc, 0);
            FrSetOrder(panel, 2);
            FrApplyForm(view, u"GmView-Popup");
        }
        break;
    }
    case UI_MSG_PARTY_PENDING:
        OnPartyPending(view, arg);
        break;

    // Templates.
    case TEMPLATES_MSG_CLOSE:
    case TEMPLATES_MSG_IS_OPEN:
    case TEMPLATES_MSG_LOAD:
    case TEMPLATES_MSG_MANAGE:
    case TEMPLATES_MSG_SAVE:
    case TEMPLATES_MSG_CODE:
        OnTemplate(view, id, arg, out);
        break;
    default:
        return false;
    }
    return true;
}

HFrame GmViewOpenConfirm(HFrame view, int32_t child, uint32_t item, uint32_t kind)
{
    // The child id can hold one confirmation, so an unanswered one is dropped in favour of the new
    // item without being answered.
    if (const HFrame old = FrGetChildById(view, child); old != 0)
        FrDestroy(old);
    const uint32_t param[2] = {item, kind};
    const HFrame made = FrCreate(view, 0, child, MarpConfirmRemovalProc, reinterpret_cast<uintptr_t>(param), nullptr);
    // Creation can return a handle that is not valid. Both failures become 0, so callers need a
    // single test before they send further words.
    return made != 0 && FrIsValid(made) != 0 ? made : 0;
}

uint32_t GmViewAskWord(HFrame frame, uint32_t message)
{
    // The answer is cleared first, so a frame that does not handle the message yields 0 and not
    // leftover memory. Callers cannot tell that from a real answer of 0.
    uint32_t out[2] = {};
    FrSendMsg(frame, message, 0, out);
    return out[0];
}
