// GmStartMenuBase: the start menu's entry table, its availability tests and
// the game view's start-menu icons.
//
// Invariants:
// - An icon exists only while its entry is listed (test A) and its record's
//   removed bit (bit 1) is clear; placing or removing an icon rewrites its
//   record at once, so the next game view shows it where it was left.
// - Every entry index above 16 given to a table operation is a programming
//   error (asserted); the registry's "none" (17) is never available.
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmStartMenu.h"

#include <cmath>

#include "Base/rtl/Ed.h"
#include "Products/Kv/GameView/GmView.h"
#include "Products/Kv/GameView/GmViewInt.h"
#include "Products/Kv/GameView/GvNeighbour.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/State/PyCliApi.h"

namespace {

// What an entry runs: a registry window, or one of the commands.
enum : uint32_t {
    kRunWindow = 0,
    kRunLeaveQuestion,    // broadcast 0x1000016a: the screen frame asks whether to leave
    kRunWorldMap,         // the world-map overlay
    kRunLeaveObserver,    // the leave-observer confirmation
    kRunOptions,          // broadcast 0x1000016b: the options window
    kRunParty,            // the party panel
};

struct Entry {
    uint32_t flags;
    uint32_t action;
    uint32_t name;
    uint32_t slot;
    uint32_t run;
    uint32_t window;   // registry index for kRunWindow
};

constexpr Entry kEntries[GM_START_MENU_ENTRIES] = {
    {0x48, 184, 843, 34, kRunWindow, 19},          // "InvAggregate"
    {0x48, 138, 844, 35, kRunWindow, 8},           // "Attributes"
    {0x40, 143, 35893, 36, kRunWindow, 10},        // "DeckBuilder"
    {0, 135, 846, 37, kRunLeaveQuestion, 0},
    {0, 185, 847, 38, kRunWindow, 13},             // "Friends"
    {0, 186, 848, 39, kRunWindow, 14},             // "Guild"
    {0, 228, 69098, 40, kRunWindow, 16},           // "HelpGuide"
    {0x48, 139, 849, 41, kRunWindow, 17},          // "Inventory"
    {0, 140, 850, 42, kRunWorldMap, 0},
    {0x4, 182, 851, 43, kRunWindow, 23},           // "MapWindow"
    {0x480, 194, 852, 44, kRunWindow, 26},         // "ObserveSelect"
    {0x100, 194, 853, 44, kRunLeaveObserver, 0},
    {0, 141, 854, 45, kRunOptions, 0},
    {0x10, 191, 855, 46, kRunParty, 0},
    {0x1200, 191, 47732, 46, kRunWindow, 29},      // "PartySearch"
    {0x40, 142, 856, 48, kRunWindow, 39},          // "Quest"
    {0x2000, 189, 1151, 49, kRunWindow, 41},       // "ScoreChart"
};
constexpr uint32_t kDeckBuilderClass5Name = 78943;

// Notification codes of an icon.
enum : uint32_t {
    kIconRun = 6,
    kIconRemove = 9,
    kIconMove = 11,
};

const Entry& At(uint32_t entry)
{
    ED_ASSERT(entry < GM_START_MENU_ENTRIES);
    return kEntries[entry];
}

bool CombatWithFlag40000() { return MsCliGetInstanceType() == 1 && (MsCliGetMapFlags() & 0x40000) != 0; }

// The character client holds score record 0.
bool HoldsFirstScore()
{
    uint32_t cursor = 0;
    const uint32_t series = CharCliGetScore(&cursor);
    return series == 0 && cursor == 1;
}

// One anchor line of a placed icon: low (left or bottom) by the distance of
// the icon's low edge to 0, high (right or top) by its high edge's to the
// view's, centre by its centre's; only a strictly smaller distance wins.
uint32_t NearestAnchor(float p, float s, float v, uint32_t low, uint32_t high)
{
    uint32_t anchor = low;
    float best = std::fabs(p);
    if (const float d = std::fabs(s + p - v); d < best) {
        best = d;
        anchor = high;
    }
    if (const float d = std::fabs(s / 2.0f + p - v / 2.0f); d < best)
        anchor = 0;
    return anchor;
}

} // namespace

EncodedText GmStartMenuEntryName(uint32_t entry)
{
    const Entry& e = At(entry);
    if (entry == 2 && MsCliIsMapClass5())
        return TextEncodeId(kDeckBuilderClass5Name);
    return TextEncodeId(e.name);
}

uint32_t GmStartMenuEntryTestA(uint32_t entry)
{
    const uint32_t flags = At(entry).flags;
    const uint32_t instance = MsCliGetInstanceType();
    const bool observing = MsCliIsObserving();
    if ((flags & 0x1) != 0 && !MsCliIsMapFlag2())
        return 0;
    if ((flags & 0x2) != 0 && !MsCliIsMapFlag2() && !MsCliIsMapFlag3())
        return 0;
    if ((flags & 0x10) != 0 && instance != 1)
        return 0;
    if ((flags & 0x200) != 0 && instance != 0)
        return 0;
    if ((flags & 0x100) != 0 && !observing)
        return 0;
    if ((flags & 0x80) != 0 && observing)
        return 0;
    return 1;
}

uint32_t GmStartMenuEntryTestB(uint32_t entry)
{
    const uint32_t flags = At(entry).flags;
    const uint32_t instance = MsCliGetInstanceType();
    if ((flags & 0x800) != 0 && !CombatWithFlag40000())
        return 0;
    if ((flags & 0x400) != 0 && instance != 0)
        return 0;
    if ((flags & 0x40) != 0 && MsCliIsObserving())
        return 0;
    if ((flags & 0x4) != 0 && MsCliGetMapKind() == 4)
        return 0;
    if ((flags & 0x1000) != 0 && (MsCliGetMapFlags() & 0x80000) != 0)
        return 0;
    if ((flags & 0x2000) != 0 && !CombatWithFlag40000() && !HoldsFirstScore())
        return 0;
    if ((flags & 0x8) != 0 && instance == 1 && MsCliIsMapClass5())
        return 0;
    return 1;
}

uint32_t GmStartMenuEntryAvailable(uint32_t entry)
{
    if (entry >= GM_START_MENU_ENTRIES)
        return 0;
    if (GmStartMenuEntryTestA(entry) == 0 || GmStartMenuEntryTestB(entry) == 0)
        return 0;
    if (entry == 14 && PyCliGetOwnPartyId() == 0)
        return 0;
    return 1;
}

void GmStartMenuEntryKey(uint32_t entry, uint32_t* action, uint32_t* key)
{
    *action = At(entry).action;
    uint32_t start = 0;
    uint32_t found = 0;
    *key = FrKeyMapFind(*action, &start, &found) != 0 ? found : GM_START_MENU_NO_KEY;
}

uint32_t GmStartMenuFindEntry(uint32_t action, uint32_t* count)
{
    for (uint32_t entry = *count; entry < GM_START_MENU_ENTRIES; ++entry) {
        if (kEntries[entry].action == action) {
            *count = entry + 1;
            return entry;
        }
    }
    *count = GM_START_MENU_ENTRIES;
    return GM_START_MENU_ENTRIES;
}

uint32_t GmStartMenuIconShown(uint32_t entry)
{
    PrefWindowRecord record{};
    PrefGetWindow(At(entry).slot, &record);
    return (record.flags & PREF_WINDOW_DEFAULT) == 0 ? 1 : 0;
}

uint32_t GmStartMenuIconSlot(uint32_t entry) { return At(entry).slot; }

void GmViewCreateStartMenuIcons(HFrame view)
{
    for (uint32_t entry = GM_START_MENU_ENTRIES; entry-- > 0;) {
        const int32_t child = GM_START_MENU_ICON_CHILD + static_cast<int32_t>(entry);
        if (GmStartMenuEntryTestA(entry) != 0 && GmStartMenuIconShown(entry) != 0 &&
            FrGetChildById(view, child) == 0)
            GmViewCreateIcon(entry, view, child);
    }
}

HFrame GmViewCreateIcon(uint32_t entry, HFrame view, int32_t childId)
{
    const Entry& e = At(entry);
    if (const HFrame old = FrGetChildById(view, childId); old != 0)
        FrDestroy(old);
    const HFrame icon = FrCreate(view, 0, childId, GmStartMenuIconProc, entry, nullptr);
    if (icon == 0 || FrIsValid(icon) == 0)
        return 0;
    PrefWindowRecord record{};
    PrefGetWindow(e.slot, &record);
    FrAnchorRecord anchor{};
    PrefWindowToAnchor(&record, &anchor);
    FrSetAnchorRecord(icon, &anchor);
    return icon;
}

HFrame GmViewPlaceIcon(uint32_t entry, HFrame view, int32_t childId, const float* point)
{
    const Entry& e = At(entry);
    const HFrame icon = GmViewCreateIcon(entry, view, childId);
    if (icon == 0)
        return 0;
    float viewSize[2] = {};
    GmViewGetSize(viewSize);
    float size[2] = {};
    FrMeasure(icon, viewSize, size);
    const uint32_t flags = NearestAnchor(point[0], size[0], viewSize[0], FR_ANCHOR_LEFT, FR_ANCHOR_RIGHT) |
                           NearestAnchor(point[1], size[1], viewSize[1], FR_ANCHOR_BOTTOM, FR_ANCHOR_TOP);
    FrSetPosEx(icon, point, size, flags);
    FrAnchorRecord anchor{};
    FrGetAnchorRecord(icon, &anchor);
    PrefWindowRecord record{};
    PrefMakeWindowRecord(e.slot, &anchor, &record);
    record.flags = (record.flags & ~PREF_WINDOW_DEFAULT) | PREF_WINDOW_SHOWN;
    PrefSetWindow(e.slot, &record);
    return icon;
}

void GmViewRemoveIcon(uint32_t entry, HFrame view, int32_t childId)
{
    const Entry& e = At(entry);
    if (const HFrame icon = FrGetChildById(view, childId); icon != 0)
        FrDestroy(icon);
    const PrefWindowRecord removed{PREF_WINDOW_SHOWN | PREF_WINDOW_DEFAULT, 0.0f, 0.0f, 0.0f, 0.0f};
    PrefSetWindow(e.slot, &removed);
}

void GmViewRunStartMenuEntry(HFrame view, uint32_t entry)
{
    if (GmStartMenuEntryAvailable(entry) == 0)
        return;
    const Entry& e = kEntries[entry];
    switch (e.run) {
    case kRunWindow: {
        const int32_t child = GMVIEW_WINDOW_FIRST_CHILD + static_cast<int32_t>(e.window);
        GmViewOpenWindow(view, e.window, FrGetChildById(view, child) == 0 ? 1 : 0, 0);
        break;
    }
    case kRunLeaveQuestion:
        FrUiBroadcast<UI_MSG_QUIT_KEY>();
        break;
    case kRunWorldMap:
        GmViewToggleWorldMap(view);
        break;
    case kRunLeaveObserver:
        GmViewAskLeaveObserver(view);
        break;
    case kRunOptions:
        FrUiBroadcast<UI_MSG_OPTIONS_KEY>();
        break;
    case kRunParty:
        GmViewToggleParty(view);
        break;
    default:
        break;
    }
}

void GmViewOnIconNotify(HFrame view, uint32_t entry, const FrNotifyRecord* notify)
{
    const int32_t child = GM_START_MENU_ICON_CHILD + static_cast<int32_t>(entry);
    switch (notify->code) {
    case kIconRun:
        GmViewRunStartMenuEntry(view, entry);
        break;
    case kIconRemove:
        GmViewRemoveIcon(entry, view, child);
        break;
    case kIconMove:
        if (notify->arg != 0)
            GmViewPlaceIcon(entry, view, child, reinterpret_cast<const float*>(notify->arg));
        break;
    default:
        break;
    }
}
