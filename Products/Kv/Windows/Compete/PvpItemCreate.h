// PvpItemCreate: the PvP item creation window (registry row 38, form
// "PvpItemCreate"). A character made for player-versus-player play chooses
// the character or hero to equip, an equipment kind on one of eight tabs,
// a base item and up to three upgrades from the tab's lists (PvpItemList)
// and one dye shared by every tab, then asks the server to create the item.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Window children.
enum : int32_t {
    PVP_WINDOW_ROSTER = 0,
    PVP_WINDOW_CREATE = 1,
    PVP_WINDOW_EQUIP = 2,           // pushed in: the item goes straight into the slot
    PVP_WINDOW_TABS = 3,
    PVP_WINDOW_NOTE = 4,
    PVP_WINDOW_STOP_DIALOG = 6,
    PVP_WINDOW_ASK_DIALOG = 7,
};

// Tab page children.
enum : int32_t {
    PVP_TAB_PICKER = 0,
    PVP_TAB_LABEL = 2,
    PVP_TAB_UPGRADE_C = 3,
    PVP_TAB_BASE = 4,
    PVP_TAB_UPGRADE_A = 5,
    PVP_TAB_UPGRADE_B = 6,
};

// Tab page messages and notifications.
enum : uint32_t {
    PVP_TAB_MSG_REFRESH = 64,
    PVP_TAB_MSG_SELECTION = 65,     // out: PvpSelection
    PVP_TAB_MSG_AGENT = 66,         // arg: agent
    PVP_TAB_MSG_COLOUR = 67,        // arg: dye colour
    PVP_TAB_NOTIFY_COLOUR = 6,      // arg: the chosen dye colour
    PVP_TAB_NOTIFY_CHANGED = 7,
};

// Texts.
enum : uint32_t {
    PVP_TEXT_CREATE = 50505,
    PVP_TEXT_EQUIP = 50504,
    PVP_TEXT_LABEL = 50506,
    PVP_TEXT_NOTE = 70165,
    PVP_TEXT_ASK_REPLACE = 55532,
    PVP_TEXT_STOPPED = 70164,
};

// The tab page's creation record.
struct PvpTabCreate {
    uint32_t agent;
    uint32_t kind;
};

// The tab page's selection (message 65).
struct PvpSelection {
    uint32_t base;
    uint32_t upgrades[3];           // lists 5, 6 and 3; 0 when hidden
    uint32_t colour;                // 0 when the picker is hidden
};

// The dye colours of the picker, in swatch order.
constexpr uint32_t PVP_DYE_COUNT = 8;
extern const uint32_t kPvpDyes[PVP_DYE_COUNT];

// The equipment record's entries (seven words each) as the window applies
// them: the first entry for the kind's slot whose PvP item is 0 or of the
// kind; entries naming ids beyond the tables are skipped with a log line.
// Returns the entry's index, -1 when none applies.
int32_t PvpEquipRecordPick(const uint32_t* record, uint32_t kind);

uint32_t PvpItemCreateWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t PvpItemTabProc(const FrMsgRecord* record, uintptr_t arg, void* out);
