// GmViewReg: the window registry. Every game window is opened, toggled,
// activated and closed through one table of 57 rows; a window is the game
// view's child with child id = row index + 17, so at most one window per row
// exists. A remembering row keeps its window's open state in its window
// preference slot: the state is written on every open call (also when only
// activating), and the next game view reopens what was open.
//
// Placement: a window gets its rectangle from its row's preference slot; a
// direction the dialog flags do not make resizable (bit 3 width, bit 4
// height) keeps the saved position but not the saved size. Moving or
// resizing saves the rectangle back (broadcast 0x10000083): rows with a
// slot, the vendor window (row 54, which has none) in slot 91, the party
// panel (child 88) in slot 71; nothing else.
//
// A key action that has lost its key clears the window's title hint when
// the titles are refreshed, so the caption never names a key that no longer
// does anything.
#include "Base/rtl/Ed.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/GameView/GmStartMenu.h"
#include "Products/Kv/GameView/GmTrade.h"
#include "Products/Kv/GameView/GmViewInt.h"
#include "Products/Kv/GameView/GvNeighbour.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstKey.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Base/rtl/Time.h"

namespace {

// Keeps the game view's windows by number: callers name a row of this table, and the functions
// below take procedure, texts, flags and slot from it. GmViewOpenWindow is the hub: reopening,
// closing and the reactions to notifications run through it, so that the stored open state and the
// child window change together. No list of open windows is held; a window counts as open when the
// view has a child of its id. The row order is therefore binding, as child ids and the row
// constants follow from it.
constexpr GmViewWindowRow kRows[GMVIEW_WINDOW_COUNT] = {
    {AgentCommanderWindowProc, u"AgentCommander0", 0x63, 0x20, 1, 99835, 220, 17, 50},  // 0
    {AgentCommanderWindowProc, u"AgentCommander1", 0x63, 0x20, 1, 99835, 221, 17, 51},  // 1
    {AgentCommanderWindowProc, u"AgentCommander2", 0x63, 0x20, 1, 99835, 222, 17, 52},  // 2
    {AgentCommanderWindowProc, u"AgentCommander3", 0x63, 0x20, 1, 99835, 258, 17, 93},  // 3
    {AgentCommanderWindowProc, u"AgentCommander4", 0x63, 0x20, 1, 99835, 259, 17, 94},  // 4
    {AgentCommanderWindowProc, u"AgentCommander5", 0x63, 0x20, 1, 99835, 260, 17, 95},  // 5
    {AgentCommanderWindowProc, u"AgentCommander6", 0x63, 0x20, 1, 99835, 261, 17, 96},  // 6
    {AnnouncementWindowProc, u"Announcement", 0x59, 0x20, 0, 823, 262, 17, 101},  // 7
    {AttributesWindowProc, u"Attributes", 0x59, 0x20, 1, 706, 138, 1, 53},  // 8
    {AutoTournWindowProc, u"AutoTourn", 0x59, 0x20, 0, 99835, 262, 17, 54},  // 9
    {DeckBuilderWindowProc, u"DeckBuilder", 0x59, 0x20, 1, 99835, 143, 2, 55},  // 10
    {DyeWindowProc, u"Dye", 0x59, 0x20, 0, 56399, 262, 17, 56},  // 11
    {FeatBoardWindowProc, u"FeatBoard", 0x59, 0x20, 0, 99835, 262, 17, 101},  // 12
    {FriendsWindowProc, u"Friends", 0x59, 0x20, 1, 1343, 185, 4, 57},  // 13
    {GuildWindowProc, u"Guild", 0x59, 0x20, 1, 1344, 186, 5, 58},  // 14
    {HairStyleWindowProc, u"HairStyle", 0x41, 0x20, 0, 84433, 262, 17, 59},  // 15
    {HelpGuideWindowProc, u"HelpGuide", 0x59, 0x20, 1, 69097, 228, 6, 60},  // 16
    {InventoryWindowProc, u"Inventory", 0x41, 0x20, 1, 99835, 139, 7, 61},  // 17
    {InvAccountWindowProc, u"InvAccount", 0x41, 0x20, 0, 795, 262, 17, 62},  // 18
    {InvAggregateWindowProc, u"InvAggregate", 0x41, 0x20, 1, 843, 184, 0, 63},  // 19
    {InvAuxiliaryWindowProc, u"InvAuxiliary", 0x41, 0, 0, 802, 262, 17, 64},  // 20
    {InvEquipSetWindowProc, u"InvEquipSet", 0x41, 0x20, 0, 1161, 262, 17, 101},  // 21
    {InvUpgradeWindowProc, u"InvUpgrade", 0x41, 0x30, 0, 39909, 262, 17, 90},  // 22
    {MapWindowProc, u"MapWindow", 0x59, 0x20, 1, 99835, 182, 9, 65},  // 23
    {MercenaryRosterWindowProc, u"MercenaryRoster", 0x41, 0x20, 0, 93655, 262, 17, 101},  // 24
    {NpcInteractWindowProc, u"NPCInteract", 0x01, 0x20, 0, 99835, 262, 17, 101},  // 25
    {ObserveSelectWindowProc, u"ObserveSelect", 0x59, 0x20, 1, 827, 194, 10, 67},  // 26
    {PartyBattleWindowProc, u"PartyBattle", 0x59, 0x20, 0, 99835, 262, 17, 70},  // 27
    {PartyMinionsWindowProc, u"PartyMinions", 0x59, 0x20, 1, 88052, 253, 17, 92},  // 28
    {PartySearchWindowProc, u"PartySearch", 0x59, 0x20, 1, 52266, 191, 14, 72},  // 29
    {PetCommanderWindowProc, u"PetCommanderPlayer", 0x63, 0x20, 0, 99835, 223, 17, 73},  // 30
    {PetCommanderWindowProc, u"PetCommanderHero0", 0x63, 0x20, 0, 99835, 224, 17, 74},  // 31
    {PetCommanderWindowProc, u"PetCommanderHero1", 0x63, 0x20, 0, 99835, 225, 17, 75},  // 32
    {PetCommanderWindowProc, u"PetCommanderHero2", 0x63, 0x20, 0, 99835, 226, 17, 76},  // 33
    {PetCommanderWindowProc, u"PetCommanderHero3", 0x63, 0x20, 0, 99835, 254, 17, 97},  // 34
    {PetCommanderWindowProc, u"PetCommanderHero4", 0x63, 0x20, 0, 99835, 255, 17, 98},  // 35
    {PetCommanderWindowProc, u"PetCommanderHero5", 0x63, 0x20, 0, 99835, 256, 17, 99},  // 36
    {PetCommanderWindowProc, u"PetCommanderHero6", 0x63, 0x20, 0, 99835, 257, 17, 100},  // 37
    {PvpItemCreateWindowProc, u"PvpItemCreate", 0x59, 0x20, 0, 50515, 218, 17, 77},  // 38
    {QuestWindowProc, u"Quest", 0x59, 0x20, 1, 1116, 142, 15, 78},  // 39
    {SalvageWindowProc, u"Salvage", 0x41, 0x30, 0, 38526, 262, 17, 79},  // 40
    {ScoreChartWindowProc, u"ScoreChart", 0x59, 0x20, 1, 1151, 189, 16, 80},  // 41
    {SelectMissionWindowProc, u"SelectMission", 0x59, 0x20, 0, 836, 262, 17, 82},  // 42
    {DlgSkillCaptureWindowProc, u"DlgSkillCapture", 0x59, 0x20, 0, 860, 262, 17, 101},  // 43
    {DlgSkillPlaceWindowProc, u"DlgSkillPlace", 0x01, 0x20, 0, 99835, 262, 17, 101},  // 44
    {SkillTomeWindowProc, u"SkillTome", 0x59, 0x20, 0, 99835, 262, 17, 83},  // 45
    {TempltCodeWindowProc, u"TempltCodeEquip", 0x41, 0x20, 0, 50525, 209, 17, 101},  // 46
    {TempltCodeWindowProc, u"TempltCodeSkill", 0x41, 0x20, 0, 50526, 210, 17, 101},  // 47
    {TempltLoadWindowProc, u"TempltLoadEquip", 0x59, 0x20, 0, 50525, 209, 17, 84},  // 48
    {TempltLoadWindowProc, u"TempltLoadSkill", 0x59, 0x20, 0, 50526, 210, 17, 84},  // 49
    {TempltManageWindowProc, u"TempltManage", 0x59, 0x20, 0, 54203, 211, 17, 86},  // 50
    {TempltSaveWindowProc, u"TempltSaveEquip", 0x59, 0x20, 0, 50530, 212, 17, 87},  // 51
    {TempltSaveWindowProc, u"TempltSaveSkill", 0x59, 0x20, 0, 50531, 213, 17, 88},  // 52
    {DlgTradeWindowProc, u"DlgTrade", 0x41, 0x20, 0, 99835, 262, 17, 89},  // 53
    {VendorWindowProc, u"Vendor", 0x59, 0x20, 0, 99835, 262, 17, 101},  // 54
    {VendorWindowProc, u"NPCInteract", 0x41, 0x20, 0, 99835, 262, 17, 101},  // 55
    {VoteWindowProc, u"Vote", 0x00, 0x30, 0, 99835, 262, 17, 101},  // 56
};

// Rows the notifications and the placement save name.
enum : uint32_t {
    // These must follow the table: a row put in ahead of them shifts each later index, and with it
    // the child id. Row 17, the inventory, is child 34.
    kRowInventory = 17,
    kRowInvAggregate = 19,
    kRowInvEquipSet = 21,
    kRowMapWindow = 23,
    kRowNpcInteract = 25,
    kRowPvpItemCreate = 38,
    kRowSelectMission = 42,
    kRowTrade = 53,
    kRowVendor = 54,
    kRowNpcVendor = 55,
};
// No row of the table uses slot 91 or 71, so the rectangles saved for the vendor window and the
// party panel overwrite no other row's.
constexpr uint32_t kVendorSlot = 91;
constexpr int32_t kPartyChild = 88;
constexpr uint32_t kPartySlot = 71;
constexpr int32_t kCompassChild = 13;
constexpr int32_t kTradeButtonChild = 111;
constexpr uint32_t kTradeAllegianceExcluded = 3;
// String id 1 is no text: the hint of an action that lost its key.
constexpr uint32_t kNoText = 1;

// With the first child at 17, row 0 is child 17 and row 56 is child 73. Passing
// GMVIEW_WINDOW_COUNT gives 74, one past the last, which GmViewSaveWindowPlacement uses as its
// upper bound.
int32_t ChildOf(uint32_t index) { return static_cast<int32_t>(index) + GMVIEW_WINDOW_FIRST_CHILD; }

// The name of the first key bound to action, or null when none is bound.
EncodedText KeyHintOf(uint32_t action)
{
    uint32_t start = 0;
    uint32_t key = 0;
    if (FrKeyMapFind(action, &start, &key) == 0)
        return nullptr;
    return ConstGetKeyText(key);
}

// Sets the caption and key hint from the row. refresh tells a window that may already carry a hint
// from a new one: just the former needs an old hint wiped when no key is bound, while a new window
// is left without one.
void ApplyTitle(HFrame window, const GmViewWindowRow& row, bool refresh)
{
    if (row.title < GMVIEW_NO_TITLE)
        FrSetTitle(window, TextEncodeId(row.title));
    if (row.action == GMVIEW_NO_ACTION)
        return;
    if (EncodedText hint = KeyHintOf(row.action); hint != nullptr)
        FrSetTitleHint(window, hint);
    else if (refresh)
        FrSetTitleHint(window, TextEncodeId(kNoText));
}

// Whether the selected agent may be asked to trade: a player's character
// other than the own one and not of the excluded allegiance.
bool SelectedQualifiesForTrade()
{
    const uint32_t agent = AvSelectGetFirst();
    return agent != 0 && agent != CharCliGetPlayerAgentId() && AvIsCharPlayer(agent) != 0 &&
           AvGetCharAllegiance(agent) != kTradeAllegianceExcluded;
}

} // namespace

const GmViewWindowRow& GmViewGetWindowRow(uint32_t index)
{
    ED_ASSERT(index < GMVIEW_WINDOW_COUNT);
    return kRows[index];
}

uint32_t GmViewWindowRemembersState(uint32_t index)
{
    ED_ASSERT(index < GMVIEW_WINDOW_COUNT);
    return kRows[index].remember & 1;
}

// Opens, activates or closes a row's window and returns its frame, or 0 when it is closed or could
// not be made. If it is already open, param decides: with 0 it is just activated, otherwise it is
// destroyed and made afresh, as param is handed over at creation only. Closing a window that is
// not open does no more than store the state.
HFrame GmViewOpenWindow(HFrame view, uint32_t index, uint32_t open, uintptr_t param)
{
    ED_ASSERT(index < GMVIEW_WINDOW_COUNT);
    const GmViewWindowRow& row = kRows[index];
    const int32_t child = ChildOf(index);
    // This has to stay ahead of the returns below, or a close would leave the window marked as
    // shown and the next view would bring it back.
    if (GmViewWindowRemembersState(index) != 0)
        PrefShowWindow(row.slot, open != 0);
    HFrame window = FrGetChildById(view, child);
    if (open == 0) {
        if (window != 0)
            FrDestroy(window);
        return 0;
    }
    if (window != 0) {
        if (param == 0) {
            FrActivate(window);
            return window;
        }
        FrDestroy(window);
    }
    window = FrCreate(view, row.style, child, row.proc, param, row.name);
    // A frame that did not survive its own creation is caught here, before anything is attached to
    // it.
    if (window == 0 || FrIsValid(window) == 0)
        return 0;
    if (GmViewIsShown(child) == 0)
        FrShow(window, 0);
    FrAddProc(window, UiCtlDlgProc, row.dialogFlags);
    ApplyTitle(window, row, false);
    FrApplyForm(view, u"GmView-Dialog");
    // The saved rectangle goes on after the form, so that it has the last word. The shifts turn
    // the flags into 0 or 1: dialogFlags 0x59 has bits 3 and 4 set and keeps both saved sizes,
    // 0x41 has neither and keeps only the position.
    if (row.slot < GMVIEW_NO_SLOT)
        GmViewRestorePlacement(window, (row.dialogFlags >> 3) & 1, (row.dialogFlags >> 4) & 1, row.slot);
    return window;
}

void GmViewRestorePlacement(HFrame frame, uint32_t keepWidth, uint32_t keepHeight, uint32_t slot)
{
    PrefWindowRecord record{};
    PrefGetWindow(slot, &record);
    FrAnchorRecord anchor{};
    PrefWindowToAnchor(&record, &anchor);
    FrSetAnchorRecord(frame, &anchor);
    // The anchor brings position and size together, so an unwanted size can be dropped only
    // afterwards; set to 0 any earlier, it would be overwritten.
    if (keepWidth == 0)
        FrSetWidth(frame, 0.0f);
    if (keepHeight == 0)
        FrSetHeight(frame, 0.0f);
}

void GmViewRefreshWindowTitles(HFrame view)
{
    for (uint32_t index = 0; index < GMVIEW_WINDOW_COUNT; ++index) {
        if (const HFrame window = FrGetChildById(view, ChildOf(index)); window != 0)
            ApplyTitle(window, kRows[index], true);
    }
}

// Opens, in table order, each remembering row that the stored state marks as shown and whose start
// menu entry is available. An entry that is not available leaves the stored state alone, so a
// later view can still open the window.
void GmViewReopenWindows(HFrame view)
{
    for (uint32_t index = 0; index < GMVIEW_WINDOW_COUNT; ++index) {
        const GmViewWindowRow& row = kRows[index];
        if (GmViewWindowRemembersState(index) == 0 || row.entry == GMVIEW_NO_ENTRY)
            continue;
        if (PrefIsWindowShown(row.slot) != 0 && GmStartMenuEntryAvailable(row.entry) != 0)
            GmViewOpenWindow(view, index, 1, 0);
    }
}

void GmViewSaveWindowPlacement(HFrame view, HFrame frame)
{
    // Frames nested deeper can carry the same ids as the view's windows, so just a direct child of
    // the view is accepted.
    if (frame == 0 || FrIsValid(frame) == 0 || FrGetParent(frame) != view)
        return;
    const int32_t child = FrGetChildId(frame);
    uint32_t slot = GMVIEW_NO_SLOT;
    // Child 71 gives index 54, the vendor window, whose missing slot is replaced by 91; child 72
    // is row 55, which has no slot either and is not saved.
    if (child >= GMVIEW_WINDOW_FIRST_CHILD && child < ChildOf(GMVIEW_WINDOW_COUNT)) {
        const uint32_t index = static_cast<uint32_t>(child - GMVIEW_WINDOW_FIRST_CHILD);
        slot = kRows[index].slot;
        if (slot == GMVIEW_NO_SLOT && index == kRowVendor)
            slot = kVendorSlot;
    } else if (child == kPartyChild) {
        slot = kPartySlot;
    }
    if (slot == GMVIEW_NO_SLOT)
        return;
    FrAnchorRecord anchor{};
    FrGetAnchorRecord(frame, &anchor);
    PrefWindowRecord record{};
    PrefMakeWindowRecord(slot, &anchor, &record);
    // The rectangle is saved whatever the dialog flags say; which sizes count is decided on
    // restoring. Rows 48 and 49 share slot 84, so moving either one places both.
    PrefSetWindow(slot, &record);
}

// Closes rows 25 and 55, whether open or not; row 54, which uses the same procedure as row 55, is
// left alone.
void GmViewCloseNpcWindows(HFrame view)
{
    GmViewOpenWindow(view, kRowNpcInteract, 0, 0);
    GmViewOpenWindow(view, kRowNpcVendor, 0, 0);
}

// Handles what a registry window reports to the view. The close code means the same for each row
// and is taken first; the other codes are numbered per window, so code 3 of the trade window has
// nothing to do with code 3 of the mission window.
void GmViewOnWindowNotify(HFrame view, uint32_t index, const FrNotifyRecord* notify)
{
    ED_ASSERT(index < GMVIEW_WINDOW_COUNT);
    if (notify->code == FR_NOTIFY_CLOSE) {
        // Closing by way of GmViewOpenWindow rather than FrDestroy also stores the closed state.
        GmViewOpenWindow(view, index, 0, 0);
        return;
    }
    switch (index) {
    case kRowInventory:
        switch (notify->code) {
        case 7:
            GmViewOpenWindow(view, kRowInvAggregate, 0, 0);
            break;
        // A question rather than an order: the sender passes the address of a uint32_t in data and
        // reads 1 there if the aggregate window is open, 0 if not.
        case 8:
            if (notify->data != 0)
                *reinterpret_cast<uint32_t*>(notify->data) = FrGetChildById(view, ChildOf(kRowInvAggregate)) != 0;
            break;
        case 9:
            GmViewOpenWindow(view, kRowInvEquipSet, FrGetChildById(view, ChildOf(kRowInvEquipSet)) == 0, 0);
            break;
        case 10:
            // The condition guards both directions of the toggle: while it fails, the window is
            // neither opened nor closed from here.
            if (MsCliGetInstanceType() == 0 && CharCliIsOwnPlayerFlag11() != 0)
                GmViewOpenWindow(view, kRowPvpItemCreate, FrGetChildById(view, ChildOf(kRowPvpItemCreate)) == 0, 0);
            break;
        default:
            break;
        }
        break;
    case kRowInvAggregate:
        if (notify->code == 2 || notify->code == 3) {
            if (const HFrame inventory = FrGetChildById(view, ChildOf(kRowInventory)); inventory != 0)
                FrSendMsg(inventory, notify->code == 2 ? FR_MSG_CONTROL : FR_MSG_CONTROL + 1, 0, nullptr);
        }
        break;
    case kRowMapWindow:
        if (notify->code == 6) {
            if (const HFrame compass = FrGetChildById(view, kCompassChild); compass != 0)
                FrSendMsg(compass, FR_MSG_CONTROL + 1, notify->arg, nullptr);
        }
        break;
    case kRowSelectMission:
        if (const HFrame party = FrGetChildById(view, kPartyChild); party != 0) {
            if (notify->code == 3)
                FrSendMsg(party, FR_MSG_CONTROL + 3, 0, nullptr);
            else if (notify->code == 6)
                FrSendMsg(party, FR_MSG_CONTROL + 1, notify->arg, nullptr);
        }
        break;
    case kRowTrade:
        if (notify->code == 3) {
            // The selection is asked anew here, since it can have changed while the button was
            // hidden.
            GmViewSetShown(view, kTradeButtonChild, SelectedQualifiesForTrade() ? 1 : 0, GMVIEW_HIDE_VIEW);
        } else if (notify->code == 6) {
            GmViewGetState().lastTradeClose = TimeGetMs();
        } else if (notify->code == 7) {
            GmViewOpenWindow(view, kRowInventory, 1, 0);
            // The trade form has to follow the opening of the inventory, because making that
            // window applies GmView-Dialog to the same view.
            FrApplyForm(view, u"GmView-Trade");
            GmViewSetShown(view, kTradeButtonChild, 0, GMVIEW_HIDE_VIEW);
        }
        break;
    default:
        break;
    }
}
