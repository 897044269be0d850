// GmSkBar: the skill bar, eight slot frames showing one agent's skill bar
// (the player's character or a hero) through one skill icon control each.
// The bar lays its slots out in one to eight rows, draws a locked or an
// unlocked background on the side facing the screen's middle, keeps every
// icon in step with the character client's slot state (skill, charge,
// recharge, disabled, waiting and active marks, key binding), uses a skill
// on a click and edits the bar by drag and drop: slots swap, a skill dragged
// off the bar leaves it, a skill from a skill list goes in under the bar's
// rules (known skills, the sealed deck of restricted maps, copies, the
// limited group of three).
//
// Creators: the game view's heads-up builder (child 100, style 0x3000 or
// 0x3800), the deck builder (0x4500) and the hero command panel (0x5100 or
// 0x5900). Message 65 gives the bar its agent.
//
// Slot and skill values from the server (a copy number of 32 or more, a
// skill id beyond the table in a cleared slot) are logged and refused; the
// caller's values (sides, lock states, slot indices) are assertions. Main
// context only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"

// Bar style bits.
enum : uint32_t {
    GMSKBAR_STYLE_TIPS = 0x400,      // slots always show their tooltip
    GMSKBAR_STYLE_EDIT = 0x800,      // clicks open the deck builder; dimmed while it is open
    GMSKBAR_STYLE_USE = 0x1000,      // clicks use the slot's skill
    GMSKBAR_STYLE_BORDER = 0x2000,   // the background
    GMSKBAR_STYLE_FIXED = 0x4000,    // one row of eight
};

// Bar messages.
enum : uint32_t {
    GMSKBAR_MSG_SLOT_SIZE = 64,   // out float[2]: slot 0's size
    GMSKBAR_MSG_AGENT = 65,       // the agent whose bar is shown
};
// Slot messages.
enum : uint32_t {
    GMSKBAR_SLOT_MSG_AGENT = 64,  // the agent
    GMSKBAR_SLOT_MSG_SIDE = 65,   // const uint32_t[2] {side 0-3, lock 0-1}
};

constexpr uint32_t GMSKBAR_SLOTS = 8;
// The source slot of a skill dragged in from a list.
constexpr uint32_t GMSKBAR_FROM_LIST = 8;
// The drag kind of a skill {skill, agent, source slot}.
constexpr uintptr_t GMSKBAR_DRAG_SKILL = 8;
// The icon's child id in a slot, and the dim overlay's.
constexpr int32_t GMSKBAR_ICON_CHILD = 2;
constexpr int32_t GMSKBAR_DIM_CHILD = 0;

// The drag record of a skill.
struct GmSkBarDrag {
    uint32_t skill;
    uint32_t agent;
    uint32_t slot;
};

// One row of the background table (index side + 4 x lock).
struct GmSkBarSide {
    uint32_t texture;        // archive file id
    float insets[4];         // left, lower, right, upper
    uint32_t mirror;         // bit 0 left-right, bit 1 lower-upper
    uint32_t tipReference;
    uint32_t tipAlignment;
    float tipOffset[2];
};
const GmSkBarSide& GmSkBarSideRow(uint32_t side, uint32_t lock);

// The grid the bar's slots take in a w x h area: columns, rows, slot size.
struct GmSkBarGrid {
    uint32_t columns;
    uint32_t rows;
    float size;
};
GmSkBarGrid GmSkBarFit(float width, float height, bool fixed);

// The recharge sweep {remaining, total} in seconds of a skill whose recharge
// time is rechargeTime seconds, with ms left (0 ready, 0x7FFFFFFF or more
// unending: two infinities); a total below the remaining time, or the full
// 32-bit maximum, gives the remaining time as the total.
void GmSkBarRecharge(uint32_t rechargeTime, uint32_t ms, float* out);

// The background rectangle {left, lower, right, upper} of a w x h bar.
void GmSkBarBackgroundRect(const GmSkBarSide& row, float width, float height, float* rect);

// A slot's agent, skill and copy as it stands (false for another frame).
bool GmSkBarSlotGet(HFrame slot, uint32_t* agent, uint32_t* skill, uint32_t* data);

uint32_t GmSkBarProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmSkBarSlotProc(const FrMsgRecord* record, uintptr_t arg, void* out);
