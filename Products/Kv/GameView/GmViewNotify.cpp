// GmViewNotify: what reaches the game view from things dragged onto the
// world and from its own children: the drag-over answers and the drops
// (gold, items, bundles, compass pings, start-menu entries and icons, an
// item used on an agent), the question before an item leaves the inventory,
// the children's notifications, the party panels and the selection report.
//
// Invariants:
// - Gold and items are dropped into the world only in play (a combat
//   instance with no cut-scene running); elsewhere the drag-over answer is 0
//   and the drop does nothing.
// - A single item is dropped without asking only when no trade is under
//   way and the last trade closed 60 s or more ago.
// - Child 95 code 11 quits only for a notification of child 95 itself: the
//   questions of its queued entries are the queue's business.
// - A split prompt's notification carries a non-zero amount or item
//   (asserted): the prompts never report one.
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Agent/AvWalk.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmContext.h"
#include "Products/Kv/GameView/GmMissionStatus.h"
#include "Products/Kv/GameView/GmSplit.h"
#include "Products/Kv/GameView/GmStartMenu.h"
#include "Products/Kv/GameView/GmTrade.h"
#include "Products/Kv/GameView/GmViewInt.h"
#include "Products/Kv/GameView/GvNeighbour.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/CiCli.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/Text/MsnTeam.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/Windows/WinViewMsg.h"

namespace {

// Children of the game view this file reaches.
enum : int32_t {
    kPartyNotice = 6,
    kCompass = 13,
    kTradeWindow = 70,
    kLevelProgress = 78,
    kDropConfirm = 79,
    kEquipConfirm = 80,
    kMoveConfirm = 81,
    kMovePartConfirm = 82,
    kMissionStatus = 84,
    kLeaveObserver = 86,
    kParty = 88,
    kDropQuestion = 90,
    kNotifyText = 95,
    kSalvageA = 97,
    kSalvageB = 98,
    kGoldSplit = 104,
    kItemSplit = 105,
    kMoveSplit = 106,
    kStartMenu = 109,
    kTradeButton = 111,
    kWorldMap = 132,
    // Several panels can carry this id at the same time, because OpenExtraParty creates a new one
    // without destroying an earlier one. A lookup by id therefore tells whether one exists, and
    // reaching them all takes a walk over the children, as in GmViewToggleParty.
    kExtraParty = 133,
};

// Registry indexes.
constexpr uint32_t kWinDeckBuilder = 10;
constexpr uint32_t kWinPartyBattle = 27;
constexpr uint32_t kWinSelectMission = 42;
constexpr int32_t kSelectMissionChild = 59;

// Drag kinds and drop effects.
enum : uint32_t {
    kDragPing = 0,
    kDragGold = 3,
    kDragItem = 5,
    kDragBagItem = 6,
    kDragBundle = 7,
    kDragSkill = 8,
    kDragEntry = 9,
    kDragIcon = 10,
    kDragUseOn = 15,
};
// The effect is the only thing GmViewOnDragOver hands on to GmViewOnDrop: the first writes it
// through the record's acceptance pointer, the second compares it before acting.
enum : uint32_t {
    kEffectNone = 0,
    kEffectPing = 1,
    kEffectDrop = 5,
    kEffectUseOn = 15,
};

constexpr uint32_t kPrefPartyShown = 36;
constexpr uint32_t kGadgetType = 512;
// Compared in whole seconds in GmViewDropPrompt, so a part of a second is cut off before the test.
constexpr uint32_t kTradeQuietMs = 60000;

bool Observing() { return MsCliIsObserving(); }

// Both conditions are needed: instance type 1 alone still holds while a cut-scene runs.
bool InPlay() { return MsCliGetInstanceType() == 1 && CiCliIsRunning() == 0; }

// A message dialog of the game view (text, buttons 25 and 26) whose answer
// comes back as notification 11.
HFrame AskQuestion(HFrame view, int32_t child, EncodedText text, uint32_t userValue)
{
    // The user value is how the question remembers its subject: the drop question stores the item
    // here and GmViewOnChildNotify reads it back from the answering frame. A dialog that was not
    // created is reported as 0 and gets no value.
    const HFrame dialog = UiCtlDlgAskYesNo(view, child, 0x25000, text);
    if (dialog != 0)
        FrSetUserValue(dialog, userValue);
    return dialog;
}

// A split prompt (gold or items) with its parameter record.
using SplitParam = GmSplitParam;

// Replaces any prompt already open under the same child id, so a second drop starts afresh. The
// callers build param on their stack and only its address is passed, so the address is good no
// longer than the call that opened the prompt.
void OpenSplit(HFrame view, int32_t child, uint32_t style, FrProc proc, const SplitParam& param)
{
    if (const HFrame old = FrGetChildById(view, child); old != 0)
        FrDestroy(old);
    FrCreate(view, style, child, proc, reinterpret_cast<uintptr_t>(&param), nullptr);
}

// Opens one more party panel next to the panel `from` that asked for it. The words of r are used
// as a rectangle of whole numbers: r[0] and r[2] are averaged for the horizontal centre, and r[3]
// sets where the panel's far vertical edge goes.
void OpenExtraParty(HFrame view, HFrame from, const uint32_t* r)
{
    GmViewState& s = GmViewGetState();
    const HFrame party = FrGetChildById(view, kParty);
    // The main panel takes up a place only while it exists and is shown. With a table count of 3,
    // two extra panels plus a visible main panel give n = 3 and nothing opens; with the main panel
    // hidden n is 2 and a third extra panel is allowed.
    const uint32_t n = s.extraParties + (party != 0 && GmViewIsShown(kParty) != 0 ? 1 : 0);
    // The instance table exists in combat instances only (observing another
    // map type leaves no room for extra panels).
    uint32_t limit = 0;
    if (MsCliGetInstanceType() == 1)
        if (const MsnTeam* table = MsCliGetInstanceTable(); table != nullptr)
            limit = table->count;
    if (n >= limit)
        return;
    const HFrame panel = FrCreate(view, 0x20, kExtraParty, PtFrameProc, 0, nullptr);
    if (panel == 0 || FrIsValid(panel) == 0)
        return;
    // Counted only once the frame is known to be valid, because OnPartyClosed takes one off per
    // closed panel and the limit above relies on the count.
    ++s.extraParties;
    FrSendMsg(panel, PT_FRAME_MSG_OBSERVE, reinterpret_cast<uintptr_t>(r), nullptr);
    float pos[2] = {}, size[2] = {}, parentSize[2] = {};
    uint32_t flags = 0;
    FrGetGeometry(from, pos, size, parentSize, &flags);
    float mapped[2] = {};
    FrMapPoint(view, pos, 0, mapped);
    // Centres the panel on the rectangle and lines its far edge up with r[3]. If pos[0] and
    // mapped[0] are both 100, the width is 200, and r[0] and r[2] are 300 and 340, then x = 100 +
    // 320 - (100 + 100) = 220, so the panel runs from 220 to 420 around 320. Vertically, with
    // pos[1] equal to mapped[1], r[3] = 500 and a height of 150 give 350.
    const float at[2] = {pos[0] + (static_cast<float>(r[0]) + static_cast<float>(r[2])) / 2.0f -
                             (mapped[0] + size[0] / 2.0f),
                         pos[1] + static_cast<float>(r[3]) - (mapped[1] + size[1])};
    FrSetPos(panel, at, size);
    int32_t defSize[2] = {};
    FrGetDefSize(from, defSize);
    FrSetDefSize(panel, defSize);
}

// Runs on code 6 of a party panel and matters only while observing. It works out how many panels
// stay visible and clears the saved preference when the last one goes, so closing one of several
// leaves the preference set.
void OnPartyClosed(HFrame view, int32_t child)
{
    if (!Observing())
        return;
    GmViewState& s = GmViewGetState();
    uint32_t before = 0;
    if (child == kExtraParty) {
        // Counted with the closing panel still included, then reduced by one, so `before` ends as
        // the number left. Two extra panels and a visible main panel give 3, then 2, and the
        // preference stays.
        before = s.extraParties + (GmViewIsShown(kParty) != 0 && FrGetChildById(view, kParty) != 0 ? 1 : 0);
        if (s.extraParties > 0)
            --s.extraParties;
        before = before > 0 ? before - 1 : 0;
    } else {
        // The main panel is hidden for the view's reason rather than destroyed here;
        // GmViewToggleParty tests and clears that same reason to bring it back.
        GmViewSetShown(view, kParty, 0, GMVIEW_HIDE_VIEW);
        before = s.extraParties;
    }
    if (before == 0)
        PrefSetFlag(kPrefPartyShown, 0);
}

} // namespace

// The answer comes back to GmViewOnChildNotify under kLeaveObserver, where button 6 broadcasts the
// trip back. No user value is needed, as the question has no subject.
void GmViewAskLeaveObserver(HFrame view) { AskQuestion(view, kLeaveObserver, TextEncodeId(830), 0); }

// Answers whether the view would take what is being dragged. A kind without a case leaves the
// sender's word as it was, which is different from writing 0. The data pointer is not followed: it
// carries a plain number such as an item id.
void GmViewOnDragOver(HFrame, const FrDragRecord* drag)
{
    auto* effect = reinterpret_cast<uint32_t*>(drag->acceptance);
    if (effect == nullptr)
        return;
    const uint32_t kind = static_cast<uint32_t>(drag->value);
    const uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(drag->data));
    switch (kind) {
    case kDragPing:
        *effect = kEffectPing;
        break;
    case kDragGold:
        *effect = InPlay() ? kEffectDrop : kEffectNone;
        break;
    case kDragItem:
        *effect = InPlay() && (ItCliGetItemStatusFlags(value) & 0x100) == 0 ? kEffectDrop : kEffectNone;
        break;
    case kDragBagItem: {
        uint32_t first = 0;
        uint32_t second = 0;
        ItCliGetBagItemInfo(value, &first, &second);
        *effect = InPlay() && first != 0 && second == 0 ? kEffectDrop : kEffectNone;
        break;
    }
    case kDragBundle:
        *effect = kEffectDrop;
        break;
    // Outside instance type 0 the word is left untouched instead of being set to 0.
    case kDragSkill:
        if (MsCliGetInstanceType() == 0)
            *effect = kEffectDrop;
        break;
    // These two kinds answer with their own number, so an entry gives effect 9 and an icon gives
    // effect 10.
    case kDragEntry:
    case kDragIcon:
        *effect = kind;
        break;
    // The drag position is stored as the view's pointer, with the over-view and pick flags set,
    // before the hovered agent is read. With no existing agent under the pointer the effect word
    // keeps its earlier value; an existing agent that is not a gadget with bit 0x10 sets it to 0.
    case kDragUseOn: {
        GmViewState& s = GmViewGetState();
        s.pointer[0] = drag->x;
        s.pointer[1] = drag->y;
        s.flags |= GMVIEW_F_OVER_VIEW | GMVIEW_F_PICK_OTHER;
        const uint32_t hovered = AvSelectGetHover();
        if (hovered != 0 && AvExists(hovered))
            *effect = AvGetType(hovered) == kGadgetType && (AvGetGadgetFlags(hovered) & 0x10) != 0 ? kEffectUseOn
                                                                                                    : kEffectNone;
        break;
    }
    default:
        break;
    }
}

// Acts on the effect left by the drag-over and does not repeat the play check, so a new condition
// for dropping gold or items belongs in GmViewOnDragOver. A record without an effect word counts
// as effect 0. Pings are the exception: they go to the compass whatever the effect says.
void GmViewOnDrop(HFrame view, const FrDragRecord* drag)
{
    const uint32_t kind = static_cast<uint32_t>(drag->value);
    const uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(drag->data));
    const auto* effectWord = reinterpret_cast<const uint32_t*>(drag->acceptance);
    const uint32_t effect = effectWord != nullptr ? *effectWord : kEffectNone;
    if (kind == kDragPing) {
        if (const HFrame compass = FrGetChildById(view, kCompass); compass != 0)
            FrSendMsg(compass, COMPASS_MSG_CLICK, reinterpret_cast<uintptr_t>(drag), nullptr);
    } else if (kind == kDragGold && effect == kEffectDrop) {
        // Below 2 gold there is nothing to split, so the request for 1 goes out without a prompt.
        // Otherwise the prompt answers through kGoldSplit.
        if (ItCliGetGold() < 2) {
            CharCliSendRequest40(1);
        } else {
            const SplitParam param{0, 809, 808};
            OpenSplit(view, kGoldSplit, 0, GmGoldSplitProc, param);
        }
    } else if ((kind == kDragItem || kind == kDragBagItem) && effect == kEffectDrop) {
        // Any status flag at all puts a confirmation first. Its code 6 calls GmViewDropPrompt, so
        // a flagged item still passes through the split prompt or the trade question afterwards.
        if (ItCliGetItemStatusFlags(value) != 0)
            GmViewOpenConfirm(view, kDropConfirm, value, MARP_REMOVAL_DROP);
        else
            GmViewDropPrompt(view, value);
    } else if (kind == kDragUseOn && effect == kEffectUseOn) {
        // The hovered agent is read again here because it may have changed or gone since the
        // drag-over that set the effect.
        const uint32_t hovered = AvSelectGetHover();
        if (hovered != 0 && AvExists(hovered))
            CharCliSendRequest75(hovered, value);
    }
}

// Last step before an item is dropped, reached straight from a drop or after the removal
// confirmation. It ends in one of three ways: a split prompt for a stack, a direct request 37 for
// one item, or a question whose yes sends that request.
void GmViewDropPrompt(HFrame view, uint32_t item)
{
    // A stack returns here, before the trade checks; its request is sent when the kItemSplit
    // notification brings the chosen count.
    if (ItCliGetItemQuantity(item) > 1) {
        const SplitParam param{item, 806, 807};
        OpenSplit(view, kItemSplit, 0x30, GmItemSplitProc, param);
        return;
    }
    // Text 0 means no question is needed. A busy trade window wins over a recent close. For the
    // latter, 59,999 ms since the close gives 59, which is below 60 and asks; 60,000 ms gives 60
    // and drops at once.
    uint32_t text = 0;
    if (const HFrame trade = FrGetChildById(view, kTradeWindow);
        trade != 0 && GmViewAskWord(trade, GM_TRADE_MSG_BUSY) != 0)
        text = 1111;
    else if ((TimeGetMs() - GmViewGetState().lastTradeClose) / 1000 < kTradeQuietMs / 1000)
        text = 1112;
    if (text == 0) {
        CharCliSendRequest37(item, 1);
        return;
    }
    // An item the item client no longer knows is named by text 3.
    const EncodedText itemName = ItCliGetItemNameSimple(item, 0, 0);
    const TextParam name = TextParam::Text(10, itemName != nullptr ? itemName : TextEncodeId(3));
    AskQuestion(view, kDropQuestion, TextEncodeIdPairs(text, &name, 1), item);
}

// Routes a child's notification by its id. The window and icon id ranges are tested first and
// return, so an id inside either range never reaches the switch. The meaning of code and arg
// depends on the child: arg may be a plain number or a pointer to a record.
void GmViewOnChildNotify(HFrame view, const FrNotifyRecord* n)
{
    const int32_t id = n->childId;
    if (id >= GMVIEW_WINDOW_FIRST_CHILD && id < GMVIEW_WINDOW_FIRST_CHILD + static_cast<int32_t>(GMVIEW_WINDOW_COUNT)) {
        GmViewOnWindowNotify(view, static_cast<uint32_t>(id - GMVIEW_WINDOW_FIRST_CHILD), n);
        return;
    }
    if (id >= GM_START_MENU_ICON_CHILD && id < GM_START_MENU_ICON_CHILD + static_cast<int32_t>(GM_START_MENU_ENTRIES)) {
        GmViewOnIconNotify(view, static_cast<uint32_t>(id - GM_START_MENU_ICON_CHILD), n);
        return;
    }
    const uint32_t code = n->code;
    switch (id) {
    case kPartyNotice:
        // Flag 6 gates both effects, while flag 7 decides only about the window. The mission
        // status is told of the waiting party either way, if its content child exists.
        if (code == 6 && PyCliIsFlag6()) {
            if (PyCliIsFlag7())
                GmViewOpenWindow(view, kWinPartyBattle, 1, 0);
            if (const HFrame status = FrGetChildById(view, kMissionStatus); status != 0)
                if (const HFrame content = FrGetChildById(status, 0); content != 0)
                    FrSendMsg(content, GMSTATUS_MSG_PARTY_WAITING, 1, nullptr);
        }
        break;
    case kLevelProgress:
        if (code == 6)
            GmViewOpenWindow(view, kWinDeckBuilder, 1, 0);
        break;
    case kDropConfirm:
        if (code == 6 && n->arg != 0)
            GmViewDropPrompt(view, static_cast<uint32_t>(n->arg));
        break;
    // The second argument is not in the notification, so it is asked from the notifying frame,
    // which must still exist at this point.
    case kEquipConfirm:
        if (code == 6 && n->arg != 0)
            GmItemEquip(static_cast<uint32_t>(n->arg), GmViewAskWord(n->frame, MARP_REMOVAL_MSG_GET_WORD));
        break;
    // The confirmation frame holds the destination pair, so it is read back before the move. The
    // full quantity is passed, which moves the whole stack; kMovePartConfirm is the case that asks
    // for a count.
    case kMoveConfirm:
        if (code == 6 && n->arg != 0) {
            uint32_t where[2] = {};
            FrSendMsg(n->frame, MARP_REMOVAL_MSG_GET_PAIR, 0, where);
            const uint32_t item = static_cast<uint32_t>(n->arg);
            GmItemMove(item, ItCliGetItemQuantity(item), where[0], where[1]);
        }
        break;
    // The destination has to travel from the confirmation to the split prompt, since the split
    // answer carries only item and count. OpenSplit returns nothing, so the new prompt is looked
    // up by id to receive the pair.
    case kMovePartConfirm:
        if (code == 6 && n->arg != 0) {
            uint32_t where[2] = {};
            FrSendMsg(n->frame, MARP_REMOVAL_MSG_GET_PAIR, 0, where);
            const SplitParam param{static_cast<uint32_t>(n->arg), 32942, 32945};
            OpenSplit(view, kMoveSplit, 0, GmItemSplitProc, param);
            if (const HFrame prompt = FrGetChildById(view, kMoveSplit); prompt != 0)
                FrSendMsg(prompt, GM_ITEM_SPLIT_MSG_SET_WORDS, reinterpret_cast<uintptr_t>(where), nullptr);
        }
        break;
    case kLeaveObserver:
        if (code == DLG_MSG_CHOSE_6)
            FrUiBroadcast<UI_MSG_TRAVEL_BACK>();
        break;
    // Code 7 is accepted from extra panels too, so one of them can open another, up to the limit
    // in OpenExtraParty. Code 8 may come only from the main panel and is asserted.
    case kParty:
    case kExtraParty:
        if (code == 6)
            OnPartyClosed(view, id);
        else if (code == 7 && n->arg != 0 && Observing())
            OpenExtraParty(view, n->frame, reinterpret_cast<const uint32_t*>(n->arg));
        else if (code == 8) {
            ED_ASSERT(id == kParty);
            // An offer without missions or variants opens nothing (logged).
            if (GmSelectMissionOfferValid(reinterpret_cast<const GmMissionOffer*>(n->arg)))
                GmViewOpenWindow(view, kWinSelectMission, 1, n->arg);
        }
        break;
    case kDropQuestion:
        // The item id was stored as the dialog's user value by GmViewDropPrompt. The count is
        // fixed at 1 because stacks take the split prompt instead.
        if (code == DLG_MSG_CHOSE_6)
            CharCliSendRequest37(FrGetUserValue(n->frame), 1);
        break;
    case kNotifyText:
        if (code == DLG_MSG_CHOSE_6 && n->frame == FrGetChildById(view, kNotifyText))
            EvtRequestQuit();
        break;
    // The two children differ only in what button 6 sends: 115 for the first, 114 for the second.
    // Button 4 sends 113 for both.
    case kSalvageA:
    case kSalvageB:
        if (code == DLG_MSG_CHOSE_6) {
            if (id == kSalvageA)
                ItCliSendRequest115();
            else
                ItCliSendRequest114();
        } else if (code == DLG_MSG_CHOSE_4) {
            ItCliSendRequest113();
        }
        break;
    // Here arg is the amount itself, unlike the item prompts below, whose arg points to a pair of
    // words.
    case kGoldSplit:
        if (code == 6) {
            ED_ASSERT(n->arg != 0);
            CharCliSendRequest40(static_cast<uint32_t>(n->arg));
        }
        break;
    case kItemSplit:
        // The item prompt answers {item, count}.
        if (code == GM_SPLIT_NOTIFY_DONE && n->arg != 0) {
            const auto* answer = reinterpret_cast<const uint32_t*>(n->arg);
            ED_ASSERT(answer[0] != 0 && answer[1] != 0);
            CharCliSendRequest37(answer[0], answer[1]);
        }
        break;
    case kMoveSplit:
        // The item prompt answers {item, count}; it keeps the {bag, slot}
        // stored when it was opened.
        if (code == GM_SPLIT_NOTIFY_DONE && n->arg != 0) {
            const auto* answer = reinterpret_cast<const uint32_t*>(n->arg);
            uint32_t where[2] = {};
            FrSendMsg(n->frame, GM_ITEM_SPLIT_MSG_GET_WORDS, 0, where);
            ED_ASSERT(answer[0] != 0 && answer[1] != 0);
            // Bag 15 is the last one accepted; 16 or more is logged and nothing is moved.
            if (where[0] <= 15)
                GmItemMove(answer[0], answer[1], where[0], where[1]);
            else
                LogMsg(LOG_LEVEL_WARNING, "GmView: no bag %u to move item %u into", where[0], answer[0]);
        }
        break;
    // Code 9 points to a drop record, while code 10 carries the entry index directly. The entry is
    // bounded before use because it becomes part of a child id: entry 3 becomes
    // GM_START_MENU_ICON_CHILD + 3, which the range test at the top later sends to
    // GmViewOnIconNotify.
    case kStartMenu:
        if (code == 9 && n->arg != 0) {
            const auto* drop = reinterpret_cast<const GmStartMenuDrop*>(n->arg);
            if (drop->entry < GM_START_MENU_ENTRIES)
                GmViewPlaceIcon(drop->entry, view, GM_START_MENU_ICON_CHILD + static_cast<int32_t>(drop->entry),
                                drop->point);
        } else if (code == 10) {
            GmViewRunStartMenuEntry(view, static_cast<uint32_t>(n->arg));
        }
        break;
    case kTradeButton:
        if (code == 6) {
            const uint32_t agent = AvSelectGetFirst();
            FrUiBroadcast<UI_MSG_TRADE_REQUEST>({agent});
        }
        break;
    case kWorldMap:
        if (code == 6)
            GmViewShowWorldMap(view, 0);
        break;
    default:
        break;
    }
}

// Show 0 destroys the main panel. Any other value brings an existing panel forward or creates one,
// provided there is a party to show.
void GmViewShowParty(HFrame view, uint32_t show)
{
    const HFrame party = FrGetChildById(view, kParty);
    if (show == 0) {
        if (party != 0)
            FrDestroy(party);
        return;
    }
    if (Observing() ? !PyCliIsFlag8() : PyCliGetOwnPartyId() == 0)
        return;
    if (party != 0) {
        FrActivate(party);
        return;
    }
    const HFrame made = FrCreate(view, 0x20, kParty, PtFrameProc, 0, nullptr);
    if (made == 0 || FrIsValid(made) == 0)
        return;
    // The shown state is kept apart from the frame, so a panel made while it is marked hidden has
    // to be hidden by hand.
    if (GmViewIsShown(kParty) == 0)
        FrShow(made, 0);
    // A panel created after the mission selection opened is told that a choice is pending.
    if (FrGetChildById(view, kSelectMissionChild) != 0)
        FrSendMsg(made, PT_FRAME_MSG_PENDING, 1, nullptr);
    FrApplyForm(view, u"GmView-Party");
    GmViewRestorePlacement(made, 1, 0, 71);
}

void GmViewToggleParty(HFrame view)
{
    if (Observing()) {
        // `shown` is the new state, not the current one: if the view's hide reason is set, the
        // test gives true and the panels are to appear; if it is clear, they are to be hidden.
        const bool shown = GmViewIsReasonClear(kParty, GMVIEW_HIDE_VIEW) == 0;
        GmViewSetShown(view, kParty, shown ? 1 : 0, GMVIEW_HIDE_VIEW);
        PrefSetFlag(kPrefPartyShown, shown ? 1 : 0);
        // Extra panels share one child id, so the children are walked to show or hide them
        // together with the main panel.
        for (HFrame child = FrGetRelated(view, FR_REL_FIRST_CREATED); child != 0;
             child = FrGetRelated(view, FR_REL_NEXT_CREATED, child))
            if (FrGetChildId(child) == kExtraParty)
                FrShow(child, shown ? 1 : 0);
        if (shown && FrGetChildById(view, kExtraParty) == 0 && FrGetChildById(view, kParty) == 0)
            GmViewShowParty(view, 1);
        return;
    }
    const HFrame party = FrGetChildById(view, kParty);
    // Outside instance type 0 this creates or destroys the panel. In type 0 it only brings an
    // existing panel forward and never closes it.
    if (MsCliGetInstanceType() != 0)
        GmViewShowParty(view, party == 0 ? 1 : 0);
    else if (party != 0)
        FrActivate(party);
}

// Selects an agent locally, then sends it as a target if it is friendly. A caller may pass player
// 0, in which case the player is taken from the agent; agent 0 with a player skips the local
// selection but can still send the player.
void GmViewSelectAgent(uint32_t agent, uint32_t player)
{
    if (player == 0)
        player = agent != 0 ? AvHasExtra(agent) : 0;
    if (agent != 0 && AvExists(agent))
        AvSelectSetFirst(agent);
    // With the hold modifier the local selection above has already changed, but nothing is sent.
    if ((GmViewGetState().flags & GMVIEW_F_HOLD_MODIFIER) != 0)
        return;
    // A friendly player is sent by player number; the agent request is the fallback for agents
    // without one or whose player is not friendly.
    if (player != 0 && GmIsFriendlyPlayer(player) != 0)
        CharCliSendPlayerTarget(player);
    else if (agent != 0 && GmIsFriendlyAgent(agent) != 0)
        CharCliSendRequest59(agent);
}
