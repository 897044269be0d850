// InvWindow: the inventory window. From its top edge downwards: the hero
// roster selector, a divider line, the equipment panel of the selected
// agent, the bag bar with the trash and the panel of the one open bag. The
// open bag is remembered in a preference. Bag panels other than the open one
// live only while a drag that started in them goes on (kept hidden, so the
// drag's source survives a switch of the shown bag); they go on the step
// after it ends.
#include "Base/rtl/Ed.h"
#include "Engine/Controls/CtlInstance.h"
#include "Products/Kv/GameView/GmGold.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/Windows/Inventory/InvBag.h"
#include "Products/Kv/Windows/Inventory/InvSlot.h"
#include "Products/Kv/Windows/Inventory/InvWindows.h"

namespace {

// Keeps a column of child frames with at most one bag panel shown below it. CInventory holds just
// the number of the open bag, and that number is also the panel's child id, by which panels are
// found, shown and destroyed. Keys, bar notifications and window messages that change the bag go
// through Open or Toggle, which swap the panel, tell the bar and the parent, and store the
// preference. Stack does both the measuring and the placing, so the two agree. A switch made
// during a drag hides the old panel instead, and a one-time step message clears it later.
constexpr uint32_t kChildStyle = 0x300;
// Bags are numbered 0 to 4, the last being kPack. The fixed children have ids from 6 up and so
// stay clear of the panels.
constexpr uint32_t kBags = 5;
constexpr uint32_t kPack = 4;
constexpr float kRosterGap = 2, kBarGap = 5, kBagGap = 8;
constexpr uint32_t kDragStoredGold = 4;
constexpr uint32_t kAcceptStoredGold = 5;

// The window's state, bound to its frame (CtlInstanceOps::frame) by CInvBound.
struct CInventory : CtlInstanceOps {
    // INV_NO_BAG is 16, above the bag range, so open < kBags tests whether a bag is open.
    uint32_t open = INV_NO_BAG;
};

HFrame Child(const CInventory* window, int32_t id) { return FrGetChildById(window->frame, id); }

bool Restricted(const CInventory* window)
{
    // Starts at 0, so an unanswered notification means no restriction. The parent gets the address
    // of this local and has to answer within the call.
    uint32_t answer = 0;
    FrNotifyParent(window->frame, INV_WINDOW_NOTIFY_RESTRICTED, 0, reinterpret_cast<uintptr_t>(&answer));
    return answer != 0;
}

// The range test comes first, so INV_NO_BAG is turned down without asking the item module.
bool BagFormed(uint32_t bag) { return bag < kBags && ItCliGetBagItemId(bag) != 0; }

// Opens bag in place of the shown one, or closes when bag is the open one or is not formed. With 1
// open, Toggle(3) replaces panel 1 by panel 3 if bag 3 is formed; if it is not, panel 1 still goes
// and nothing is open.
void Toggle(CInventory* window, uint32_t bag)
{
    if (window->open < kBags)
        if (const HFrame shown = Child(window, int32_t(window->open)))
            FrDestroy(shown);
    const HFrame bar = Child(window, INV_WINDOW_BAR);
    // This branch leaves the preference untouched, so INV_WINDOW_MSG_REOPEN can bring the bag
    // back.
    if (bag == window->open || !BagFormed(bag)) {
        window->open = INV_NO_BAG;
        FrSendMsg(bar, INV_BAGS_MSG_OPEN, INV_NO_BAG, nullptr);
        FrInvalidateSize(window->frame);
        FrRequestLayout(window->frame);
        return;
    }
    window->open = bag;
    FrSendMsg(bar, INV_BAGS_MSG_OPEN, bag, nullptr);
    FrInvalidateSize(window->frame);
    FrRequestLayout(window->frame);
    // A panel hidden during a drag may still exist under this id; showing it keeps the drag's
    // source and avoids a second child with the same id.
    if (const HFrame kept = Child(window, int32_t(bag)))
        FrShow(kept, 1);
    else
        FrCreate(window->frame, kChildStyle, int32_t(bag), InvBagProc, bag, nullptr);
    FrNotifyParent(window->frame, INV_WINDOW_NOTIFY_OPENED, bag, 0);
    // Stored one higher because 0 means none: bag 0 is kept as 1, the pack as 5.
    PrefSetValue(INV_PREF_OPEN_BAG, bag + 1);
}

void Open(CInventory* window, uint32_t bag)
{
    // Toggle would close the bag that is already open, hence the test.
    if (bag != window->open)
        Toggle(window, bag);
}

void ShowAgent(CInventory* window, uint32_t agent)
{
    FrSendMsg(Child(window, INV_WINDOW_EQUIPMENT), INV_EQUIP_MSG_AGENT, agent, nullptr);
    // Without an agent this text is the whole title; with one it becomes parameter 10 of the
    // longer title, beside the name.
    EncodedText title = TextEncodeId(849);
    if (agent != 0) {
        const CharCliName name = CharCliGetAgentName(agent);
        // A plain name goes in as string 8 with the name as its literal.
        const EncodedText agentName = name.encoded != nullptr
                                          ? name.encoded
                                          : TextEncodeIdArgs(8, 7, name.plain != nullptr ? name.plain : u"", 0);
        const TextParam params[2] = {TextParam::Text(10, title), TextParam::Text(11, agentName)};
        title = TextEncodeIdPairs(51772, params, 2);
    }
    FrSetTitle(window->frame, title);
}

// Bag panels other than the open one were kept for a drag that has ended.
void DropKeptPanels(const CInventory* window)
{
    for (uint32_t bag = 0; bag < kBags; ++bag)
        if (bag != window->open)
            if (const HFrame panel = Child(window, int32_t(bag)))
                FrDestroy(panel);
}

void ChildNotify(CInventory* window, const FrNotifyRecord* note)
{
    const uint32_t bag = uint32_t(note->arg);
    if (note->childId >= 0 && note->childId < int32_t(kBags)) {
        // The panel raising it is the drag's source, still inside its own
        // drag end: the kept panels go on the next step.
        if (note->code == INV_BAG_NOTIFY_DRAG_END)
            FrRegisterMsg(window->frame, FR_MSG_STEP);
        else if (note->code == INV_BAG_NOTIFY_RESIZED)
            FrRequestLayout(window->frame);
        return;
    }
    switch (note->childId) {
    case INV_WINDOW_BAR:
        if (note->code == INV_BAGS_NOTIFY_TOGGLE) {
            if (bag != kPack)
                FrNotifyParent(window->frame, INV_WINDOW_NOTIFY_CHOSEN, 0, 0);
            Open(window, bag);
        } else if (note->code == INV_BAGS_NOTIFY_OPEN) {
            // Restricted sends a notification to the parent, so it is tried last.
            if (bag == window->open || !BagFormed(bag) || Restricted(window))
                return;
            // The shown panel may be the drag's source: hidden, not destroyed.
            if (window->open < kBags)
                if (const HFrame shown = Child(window, int32_t(window->open)))
                    FrShow(shown, 0);
            // Clearing the open bag keeps Toggle from destroying the panel just hidden. With 1
            // open and 3 asked for, panel 1 is hidden, open becomes 16, and Toggle finds nothing
            // to destroy before it brings up panel 3.
            window->open = INV_NO_BAG;
            FrRequestLayout(window->frame);
            Open(window, bag);
        }
        break;
    case INV_WINDOW_EQUIPMENT:
        // The panel's 6 and 7 are translated to 9 and 10, since among this window's own
        // notifications 6 and 7 mean opened and chosen.
        if (note->code == 6)
            FrNotifyParent(window->frame, INV_WINDOW_NOTIFY_EQUIP_SETS, 0, 0);
        else if (note->code == 7)
            FrNotifyParent(window->frame, INV_WINDOW_NOTIFY_PVP_ITEM, 0, 0);
        break;
    case INV_WINDOW_ROSTER:
        if (note->code == 6)
            ShowAgent(window, uint32_t(note->arg));
        break;
    default:
        break;
    }
}

void Create(CInventory* window)
{
    const HFrame frame = window->frame;
    FrSetMouseFlags(frame, FR_MOUSE_DROP, 0);
    // The fixed children have to exist before Open and ShowAgent below, which send messages to the
    // bar and the equipment panel, and before the roster is asked for its agent.
    FrCreate(frame, kChildStyle, INV_WINDOW_BAR, InvBagsProc, 0, u"Bags");
    FrCreate(frame, kChildStyle, INV_WINDOW_EQUIPMENT, InvEquipmentProc, 0, u"Equipment");
    FrCreate(frame, kChildStyle, INV_WINDOW_DIVIDER, UiCtlSeparatorProc, 0, u"Divider");
    FrCreate(frame, kChildStyle, INV_WINDOW_ROSTER, GmPosseRosterProc, 0, u"Roster");
    const uint32_t remembered = PrefGetValue(INV_PREF_OPEN_BAG);
    const bool restricted = Restricted(window);
    // A remembered 3 opens bag 2. If that bag is no longer formed, Toggle takes its closing branch
    // and the window starts without a bag.
    if (remembered != 0 && !restricted)
        Open(window, remembered - 1);
    else if (restricted)
        Open(window, kPack);
    uint32_t agent = 0;
    FrSendMsg(Child(window, INV_WINDOW_ROSTER), GM_POSSE_MSG_AGENT, 0, &agent);
    ShowAgent(window, agent);
    // Actions 178 to 181 stand for bags 0 to 3, matching the range test in Message; the pack has
    // no key here.
    for (uint32_t action = 178; action <= 181; ++action)
        FrRegisterKey(frame, action, FR_KEY_ANY_MODIFIERS);
    FrRegisterMsg(frame, INV_UI_BAGS_SWAPPED);
    FrRegisterMsg(frame, INV_UI_BAG_REMOVED);
}

void Measure(HFrame child, float width, float* size)
{
    // A missing or hidden child keeps zero size and takes no height, though the gaps in Stack
    // remain.
    size[0] = size[1] = 0;
    if (child == 0 || FrIsShown(child) == 0)
        return;
    const float available[2] = {width, 100000};
    FrMeasure(child, available, size);
}

// The stack from the top edge down; with place, the children are set.
void Stack(const CInventory* window, float width, float height, bool place, float* total)
{
    float widest = 0;
    float sizes[4][2];
    const int32_t ids[4] = {INV_WINDOW_ROSTER, INV_WINDOW_DIVIDER, INV_WINDOW_EQUIPMENT, INV_WINDOW_BAR};
    for (uint32_t i = 0; i < 4; ++i) {
        Measure(Child(window, ids[i]), width, sizes[i]);
        if (ids[i] != INV_WINDOW_ROSTER && sizes[i][0] > widest)
            widest = sizes[i][0];
    }
    // The column is as wide as its widest part, the roster left out, but no wider than the window.
    // At width 300 and widest 260, left is 20, and a roster 200 wide starts at 20 + 30 = 50.
    const float inner = width < widest || widest == 0 ? width : widest;
    const float left = (width - inner) / 2;
    float top = height;
    // y grows upwards, so top falls by the child's height and becomes its lower edge. It falls
    // even when nothing is placed, because the total height is taken from it.
    const auto put = [&](HFrame child, float x, float w, float h) {
        top -= h;
        if (place && child != 0) {
            const float pos[2] = {x, top}, size[2] = {w, h};
            FrSetPos(child, pos, size);
        }
    };
    put(Child(window, INV_WINDOW_ROSTER), left + (inner - sizes[0][0]) / 2, sizes[0][0], sizes[0][1]);
    top -= kRosterGap;
    put(Child(window, INV_WINDOW_DIVIDER), left, inner, sizes[1][1]);
    put(Child(window, INV_WINDOW_EQUIPMENT), left, inner, sizes[2][1]);
    top -= kBarGap;
    put(Child(window, INV_WINDOW_BAR), left, inner, sizes[3][1]);
    float used = widest;
    // The bag panel is centred on the window's width, not on the column, and can widen the
    // reported size.
    if (window->open < kBags)
        if (const HFrame panel = Child(window, int32_t(window->open))) {
            float size[2];
            Measure(panel, width, size);
            top -= kBagGap;
            put(panel, (width - size[0]) / 2, size[0], size[1]);
            if (size[0] > used)
                used = size[0];
        }
    if (total != nullptr) {
        total[0] = used;
        // Measuring passes height 0, so top runs into negatives. Heights 40, 4, 200 and 30 with
        // the gaps 2 and 5 and no open bag end at -281, a total of 281.
        total[1] = height - top;
    }
}

} // namespace

namespace {

// The messages the window answers itself; the others go on to the base.
bool Message(CInventory* window, const FrMsgRecord* record, uintptr_t arg, void*, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case FR_MSG_KEY_DOWN: {
        const auto* key = reinterpret_cast<const FrKeyRecord*>(arg);
        if (key == nullptr || key->code < 178 || key->code > 181)
            break;
        const uint32_t bag = key->code - 178;
        // A key for a bag that is not formed does nothing but is still answered, so the base does
        // not see it.
        if (BagFormed(bag)) {
            FrNotifyParent(window->frame, INV_WINDOW_NOTIFY_CHOSEN, 0, 0);
            Open(window, bag);
        }
        return true;
    }
    case FR_MSG_DRAG_OVER: {
        const auto* drag = reinterpret_cast<const FrDragRecord*>(arg);
        // acceptance carries the address of the answer as an integer; a drag with another value is
        // answered with 0.
        if (drag != nullptr && drag->acceptance != 0)
            *reinterpret_cast<uint32_t*>(drag->acceptance) = drag->value == kDragStoredGold ? kAcceptStoredGold : 0;
        return true;
    }
    case FR_MSG_STEP:
        // Unregistered at once so the clean-up runs for one step; ChildNotify registers it again
        // at the next drag's end.
        FrUnregisterMsg(window->frame, FR_MSG_STEP);
        DropKeptPanels(window);
        return true;
    case FR_MSG_CHILD_NOTIFY:
        if (arg != 0)
            ChildNotify(window, reinterpret_cast<const FrNotifyRecord*>(arg));
        break;
    case FR_MSG_CLIENT_SIZE:
    case FR_MSG_MEASURE:
        if (InvStackMessage(record->message, arg, Stack, window))
            return true;
        break;
    case INV_WINDOW_MSG_PACK:
        // With no bag open this does nothing; it only replaces another open bag by the pack.
        if (window->open != INV_NO_BAG && window->open != kPack) {
            Toggle(window, window->open);
            Open(window, kPack);
        }
        return true;
    case INV_WINDOW_MSG_REOPEN:
        if (const uint32_t remembered = PrefGetValue(INV_PREF_OPEN_BAG); remembered != 0)
            Open(window, remembered - 1);
        return true;
    case INV_WINDOW_MSG_OPEN:
    case INV_WINDOW_MSG_TOGGLE:
        if (!Restricted(window)) {
            if (record->message == INV_WINDOW_MSG_OPEN)
                Open(window, uint32_t(arg));
            else
                Toggle(window, uint32_t(arg));
        }
        return true;
    case INV_UI_BAGS_SWAPPED:
    case INV_UI_BAG_REMOVED: {
        if (arg == 0 || window->open == INV_NO_BAG)
            return true;
        // {key, bag a, bag b} and {key, bag}
        const bool named = record->message == INV_UI_BAGS_SWAPPED
                               ? (FrUiArg<INV_UI_BAGS_SWAPPED>(arg)->w[1] == window->open ||
                                  FrUiArg<INV_UI_BAGS_SWAPPED>(arg)->w[2] == window->open)
                               : FrUiArg<INV_UI_BAG_REMOVED>(arg)->w[1] == window->open;
        // Passing the open bag itself takes Toggle's closing branch, so no panel is left standing
        // for a bag that was moved or removed.
        if (named)
            Toggle(window, window->open);
        return true;
    }
    default:
        break;
    }
    return false;
}

} // namespace

uint32_t InventoryWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CInvBound<CInventory, Create, Message>>::Proc(record, arg, out);
}
