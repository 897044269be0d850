// GmViewHud: the game view's hide mask and its heads-up panels.
//
// The hide mask holds one byte per child id 0-132; each bit is one reason
// to hide the child (0 the game view's own, 1 a cut-scene, 2 the full
// world-map overlay, 3 the player's choice). A child is shown exactly when
// its byte is 0, so ending a cut-scene never shows a panel the player hid.
// The panels that the placement table marks always shown (bundle, mission
// status, start menu) never take reason 3.
//
// The panel placement table says which panels the interface customisation
// may move and hide, and the window preference slot that keeps each one's
// anchor record and shown bit: 25 panels in normal play, 9 when observing.
#include "Base/rtl/Ed.h"
#include "Engine/Controls/Fr.h"
#include "Products/Kv/GameView/GmAgentSelection.h"
#include "Products/Kv/GameView/GmAgentStatus.h"
#include "Products/Kv/GameView/GmBundle.h"
#include "Products/Kv/GameView/GmChat.h"
#include "Products/Kv/GameView/GmBlurb.h"
#include "Products/Kv/GameView/GmDmgMonitor.h"
#include "Products/Kv/GameView/GmEffect.h"
#include "Products/Kv/GameView/GmLevelProgress.h"
#include "Products/Kv/GameView/GmMissionProgress.h"
#include "Products/Kv/GameView/GmMissionStatus.h"
#include "Products/Kv/GameView/GmPerf.h"
#include "Products/Kv/GameView/GmSkBar.h"
#include "Products/Kv/GameView/GmSkMonitor.h"
#include "Products/Kv/GameView/GmSkWarmup.h"
#include "Products/Kv/GameView/GmStartMenu.h"
#include "Products/Kv/GameView/GmViewInt.h"
#include "Products/Kv/GameView/GmWeaponBar.h"
#include "Products/Kv/GameView/GvNeighbour.h"
#include "Products/Kv/Ui/LdFrame.h"
#include "Products/Kv/Shell/Param.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/UiCtl/UiCtlDistrict.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/UiCtl/UiFrameQueue.h"

namespace {

// The three normal-play arrays run in parallel: index n describes one panel in each. Index 9, for
// example, is child 84, always shown, kept in preference slot 14. A panel added or moved in one
// array must take the same place in the other two.
constexpr int32_t kNormalChildren[GMVIEW_PANEL_MAX] = {11, 12, 13, 14, 75, 76, 74, 78, 83, 84, 91, 92, 93,
                                                       94, 95, 100, 101, 102, 103, 109, 107, 108, 110, 111, 112};
constexpr uint32_t kNormalAlways[GMVIEW_PANEL_MAX] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
                                                      0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
constexpr uint32_t kNormalSlots[GMVIEW_PANEL_MAX] = {3,  4,  6,  7,  9,  10, 11, 28, 13, 14, 0,  1,  2,
                                                     12, 16, 19, 20, 22, 23, 25, 27, 29, 30, 32, 33};
constexpr uint32_t kObserverCount = 9;
// These arrays are parallel as well. Their slots share no number with the normal-play slots, so a
// panel found in both modes keeps two separate placements: child 12 uses slot 4 in normal play and
// slot 5 when observing. Child 84 is not marked always shown here, so the player's choice can hide
// it when observing.
constexpr int32_t kObserverChildren[kObserverCount] = {12, 14, 84, 85, 87, 101, 103, 109, 110};
constexpr uint32_t kObserverAlways[kObserverCount] = {0, 0, 0, 0, 0, 0, 0, 1, 0};
constexpr uint32_t kObserverSlots[kObserverCount] = {5, 8, 15, 17, 18, 21, 24, 26, 31};

constexpr int32_t kPartyChild = 88;
// This id lies past the mask's last byte, so it must not be passed to GmViewSetShown.
// GmViewHideHud copies the visibility of child 88 to it instead.
constexpr int32_t kExtraPartyChild = 133;

// A view onto one mode's arrays. The pointers lead to constants that last for the whole program,
// so the struct can be copied and handed out freely, and nobody releases anything.
struct PanelTable {
    uint32_t count;
    const int32_t* children;
    const uint32_t* always;
    const uint32_t* slots;
};

// The mode is asked for on every call and not cached. A panel index therefore has a meaning only
// within the current mode: index 2 is child 13 in normal play and child 84 when observing.
PanelTable CurrentTable()
{
    if (MsCliIsObserving())
        return {kObserverCount, kObserverChildren, kObserverAlways, kObserverSlots};
    return {GMVIEW_PANEL_MAX, kNormalChildren, kNormalAlways, kNormalSlots};
}

// Guards the index into the mask array. Every accessor that takes a child id calls it before it
// touches the mask.
void CheckChild(int32_t childId)
{
    ED_ASSERT(childId >= 0 && childId <= GMVIEW_MASK_LAST);
}

// The standing entry a frame queue or placement container is given through
// its control message.
struct EntryRecord {
    uint32_t style;
    int32_t childId;
    FrProc proc;
    uintptr_t param;
};
constexpr uint32_t kQueueAddStanding = 69;
constexpr uint32_t kContainerCreate = 64;

// One panel of the creation list.
HFrame Panel(HFrame view, uint32_t style, int32_t childId, FrProc proc, uintptr_t param, const char16_t* form,
             uint32_t title, int32_t order = 0)
{
    const HFrame panel = FrCreate(view, style, childId, proc, param, form);
    // A handle that FrIsValid rejects counts as a failed creation. No title or order is set on it,
    // and the caller gets 0, which is what the callers test before they send the panel a message.
    if (panel == 0 || FrIsValid(panel) == 0)
        return 0;
    FrSetTitle(panel, TextEncodeId(title));
    // Order 0 means that the caller asks for no particular order, so the frame keeps the one it
    // was created with.
    if (order != 0)
        FrSetOrder(panel, order);
    return panel;
}

// Accepts the 0 that Panel returns on failure, so a creation call can be passed directly as the
// first argument.
void SendAgent(HFrame panel, uint32_t message, uint32_t agent)
{
    if (panel != 0)
        FrSendMsg(panel, message, agent, nullptr);
}

} // namespace

// Sets or clears one reason bit, then derives the frame's visibility from the whole byte. With
// reasons 1 and 3 set the byte is 10; clearing reason 1 leaves 8, so the child stays hidden until
// reason 3 is cleared too.
void GmViewSetShown(HFrame view, int32_t childId, uint32_t shown, uint32_t reason)
{
    CheckChild(childId);
    ED_ASSERT(reason <= GMVIEW_HIDE_PLAYER);
    uint8_t& byte = GmViewGetState().mask[childId];
    const uint8_t bit = static_cast<uint8_t>(1u << reason);
    byte = shown != 0 ? static_cast<uint8_t>(byte & ~bit) : static_cast<uint8_t>(byte | bit);
    // The mask has already changed at this point, so a reason is remembered even for a child that
    // does not exist at the moment.
    if (const HFrame child = FrGetChildById(view, childId); child != 0)
        FrShow(child, byte == 0 ? 1 : 0);
}

// Answers from the mask and not from the frame, so it also works for an id with no frame.
uint32_t GmViewIsShown(int32_t childId)
{
    CheckChild(childId);
    return GmViewGetState().mask[childId] == 0 ? 1 : 0;
}

uint32_t GmViewIsReasonClear(int32_t childId, uint32_t reason)
{
    CheckChild(childId);
    ED_ASSERT(reason <= GMVIEW_HIDE_PLAYER);
    return (GmViewGetState().mask[childId] & (1u << reason)) == 0 ? 1 : 0;
}

// Applies one reason to a whole range of child ids through GmViewSetShown. Only that reason's bit
// changes, so a cut-scene and the world map can overlap and end in either order.
void GmViewHideHud(HFrame view, uint32_t kind, uint32_t hide)
{
    int32_t first = 0;
    int32_t last = 0;
    uint32_t reason = 0;
    switch (kind) {
    case GMVIEW_HUD_CINEMATIC:
        first = 10;
        last = 132;
        reason = GMVIEW_HIDE_CINEMATIC;
        break;
    // This range is narrower than the cut-scene's: children 10, 131 and 132 are hidden by a
    // cut-scene but not by the world map.
    case GMVIEW_HUD_WORLD_MAP:
        first = 11;
        last = 130;
        reason = GMVIEW_HIDE_WORLD_MAP;
        break;
    default:
        ED_ASSERT(!"GmViewHideHud: unknown kind");
    }
    for (int32_t child = first; child <= last; ++child)
        GmViewSetShown(view, child, hide == 0 ? 1 : 0, reason);
    if (!MsCliIsObserving())
        return;
    // Read after the loop above, so it reflects the reason just applied. When child 88 has no
    // frame, its mask byte gives the answer.
    const HFrame party = FrGetChildById(view, kPartyChild);
    const uint32_t show = party != 0 ? FrIsShown(party) : GmViewIsShown(kPartyChild);
    // The walk covers all children in creation order and does not stop at the first match, so
    // every frame with id 133 is updated, however many there are.
    for (HFrame child = FrGetRelated(view, FR_REL_FIRST_CREATED); child != 0;
         child = FrGetRelated(view, FR_REL_NEXT_CREATED, child)) {
        if (FrGetChildId(child) == kExtraPartyChild)
            FrShow(child, show);
    }
}

// Takes an index into the current mode's table, not a child id. It reads the saved record, places
// the frame if there is one, and then sets the player's hide reason from the saved shown bit.
void GmViewRestorePanel(HFrame view, uint32_t panel)
{
    const PanelTable table = CurrentTable();
    ED_ASSERT(panel < table.count);
    PrefWindowRecord record{};
    PrefGetWindow(table.slots[panel], &record);
    FrAnchorRecord anchor{};
    PrefWindowToAnchor(&record, &anchor);
    const int32_t childId = table.children[panel];
    if (const HFrame child = FrGetChildById(view, childId); child != 0)
        FrSetAnchorRecord(child, &anchor);
    // An always-shown panel ignores the saved bit, so a stored hidden state cannot remove it.
    const uint32_t shown = table.always[panel] != 0 || (record.flags & PREF_WINDOW_SHOWN) != 0;
    // Only the player's reason is written. A panel restored during a cut-scene keeps its cut-scene
    // bit and stays hidden.
    GmViewSetShown(view, childId, shown ? 1 : 0, GMVIEW_HIDE_PLAYER);
}

void GmViewRestorePanels(HFrame view)
{
    const PanelTable table = CurrentTable();
    for (uint32_t panel = 0; panel < table.count; ++panel)
        GmViewRestorePanel(view, panel);
}

// The answer to the customisation dialog's question (broadcast 0x10000167).
void GmViewAnswerPanels(HFrame view, GmViewPanelTable* out)
{
    const PanelTable table = CurrentTable();
    *out = {view, table.count, table.children, table.always, table.slots, GMVIEW_CUSTOM_FIRST_CHILD};
}

// A window preference slot changed (broadcast 0x1000013f): re-place the
// panel that keeps its placement there, searched from the last panel down.
void GmViewOnSlotChanged(HFrame view, uint32_t slot)
{
    const PanelTable table = CurrentTable();
    // The test comes before the decrement, so the body runs from count - 1 down to 0 without the
    // unsigned index wrapping inside it. A slot that belongs to the other mode matches nothing and
    // is ignored.
    for (uint32_t panel = table.count; panel-- > 0;) {
        if (table.slots[panel] == slot) {
            GmViewRestorePanel(view, panel);
            return;
        }
    }
}

// Creates the panels that belong to one mode first, then those common to both. A failed creation
// is skipped, and the remaining panels are still made.
void GmViewCreatePanels(HFrame view)
{
    const bool combat = MsCliGetInstanceType() == 1;
    if (MsCliIsObserving()) {
        Panel(view, 0, 85, ObAutoPanelProc, 0, u"ObserveAuto", 743);
        Panel(view, 0, 87, PtObservedPartiesHudProc, 0, u"ObservedPartiesHud", 744, -3);
    } else {
        const uint32_t agent = CharCliGetPlayerAgentId();
        Panel(view, 0, 91, UiFrameQueueProc, 3, u"NpcDialogue1", 731);
        Panel(view, 0, 92, UiFrameQueueProc, 3, u"NpcDialogue2", 732);
        Panel(view, 0, 11, GmBundleProc, 0, u"Bundle", 734, 2);
        Panel(view, 0, 13, CompassProc, 0, u"Compass", 735, -1);
        SendAgent(Panel(view, 0x400, 74, GmEffectProc, 0, u"Effects", 737, -2), FR_MSG_CONTROL, agent);
        Panel(view, 0, 94, UiFrameQueueProc, 2, u"Hint", 741);
        Panel(view, 0, 78, GmLevelProgressProc, 0, u"LevelProgress", 739);
        Panel(view, 0, 83, GmMissionProgressProc, 0, u"MissionProgress", 742);
        // Instance type 0 adds style bit 0x800 to the skill bar; the other types get 0x3000 alone.
        SendAgent(Panel(view, MsCliGetInstanceType() == 0 ? 0x3800 : 0x3000, 100, GmSkBarProc, 0, u"SkillBar", 745),
                  GMSKBAR_MSG_AGENT, agent);
        Panel(view, 0, 103, GmSkWarmupProc, 0, u"SkillWarmup", 747, 1);
        SendAgent(Panel(view, 0xC00, 102, GmEffectProc, 0, u"SkillUpkeep", 748), FR_MSG_CONTROL, agent);
        SendAgent(Panel(view, 0x24800, 107, GmAgentStatusProc, 0, u"StatEnergy", 738, 1), FR_MSG_CONTROL, agent);
        SendAgent(Panel(view, 0x28800, 108, GmAgentStatusProc, 0, u"StatHealth", 740, 1), FR_MSG_CONTROL, agent);
        Panel(view, 0x8000, 111, UiCtlPanelButtonProc, 1094, u"BtnTrade", 39368);
        // The button is created hidden under the view's own reason. The player's choice uses
        // another bit, so it cannot bring the button up until this reason is cleared.
        GmViewSetShown(view, 111, 0, GMVIEW_HIDE_VIEW);
        // The weapon bar is left out only when both conditions hold, instance type 1 and a class 5
        // map. Either one alone still gets the bar.
        if (!(combat && MsCliIsMapClass5()))
            Panel(view, 0, 112, GmWeaponBarProc, 0, u"WeaponBar", 752);
    }
    if (const HFrame blurb = Panel(view, 0, 93, UiFrameQueueProc, 0, u"Blurb", 733); blurb != 0) {
        EntryRecord entry{0, 0, GmBlurbProc, 0};
        FrSendMsg(blurb, kQueueAddStanding, reinterpret_cast<uintptr_t>(&entry), nullptr);
    }
    Panel(view, 0, 12, GmChatProc, 0, u"Chat", 845);
    Panel(view, 0, 14, GmDmgMonitorProc, 0, u"DamageMonitor", 51742, 1);
    const int32_t region = MsCliGetDistrictRegion();
    // The district panel needs instance type 0 and a nonzero region; otherwise child 75 does not
    // exist, and later lookups of it find nothing.
    if (MsCliGetInstanceType() == 0 && region != 0) {
        const HFrame district = Panel(view, 0x800, 75, UiCtlDistrictProc, 0, u"District", 736);
        const DistrictRecord record{MsCliGetMapId(), GcGetTerritory(), MsCliGetDistrictLanguage(), region};
        if (district != 0)
            FrSendMsg(district, FR_MSG_CONTROL, reinterpret_cast<uintptr_t>(&record), nullptr);
    }
    Panel(view, 0, 76, LdStatusIndicatorProc, 0, u"DnStat", 57883);
    if (const HFrame status = Panel(view, 0, 84, UiPlacementContainerProc, 0, u"MissionStatus", 59866, 4);
        status != 0) {
        EntryRecord entry{0, 0, GmMissionStatusProc, 0};
        FrSendMsg(status, kContainerCreate, reinterpret_cast<uintptr_t>(&entry), nullptr);
    }
    Panel(view, 0, 95, UiFrameQueueProc, 0, u"NotifyText", 51771);
    if (ParamGetFlag(PARAM_PERF) != 0) {
        // Created directly and not through Panel, so it gets no title. It is not in the placement
        // table either, so the restore functions do not touch it.
        const HFrame perf = FrCreate(view, 0, GMPERF_CHILD_ID, GmPerfProc, 0, u"Perf");
        if (perf != 0)
            FrSetOrder(perf, GMPERF_ORDER);
    }
    Panel(view, 0, 101, GmSkMonitorProc, 0, u"SkillMonitor", 746, 1);
    Panel(view, 0x20, 109, GmStartButtonProc, 0, u"StartMenuBar", 749, 7);
    Panel(view, 0, 110, GmAgentSelectionProc, 0, u"Target", 750);
    GmViewCreateStartMenuIcons(view);
}
