// GmWeaponBar: the weapon set bar, the player's four weapon sets as square
// slots ("Slot1" to "Slot4", one for each set whose preference flag 13-16 is
// on) that show the icons of the set's two items over a two-layer background
// with the key bound to the set in the lower left corner. The active set is
// drawn at full size and opaque, the others at three quarters and
// transparent, and a change animates at 2 per second. A click, key action,
// cycle message or a dropped weapon asks the server to switch sets; the
// highlight moves at once and goes back when the server refuses. While the
// call-out key is held a selection also shows the set to the party.
//
// The game view creates it as its child 112 "WeaponBar". Main context only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"

// Panel messages.
enum : uint32_t {
    GMWEAPON_MSG_SELECT = 64,   // set 0-3
    GMWEAPON_MSG_CYCLE = 65,    // non-zero: next, 0: previous
};

constexpr uint32_t GMWEAPON_SETS = 4;
constexpr int32_t GMWEAPON_SLOT_CHILD = 0x10000000;
constexpr uint32_t GMWEAPON_PREF_FIRST = 13;
constexpr float GMWEAPON_SLOT_SIZE = 52;
constexpr float GMWEAPON_GROW_INACTIVE = 0.75f;
// The key-label cell of no key.
constexpr uint32_t GMWEAPON_CELL_NONE = 24;
// The drag kind of an inventory item.
constexpr uintptr_t GMWEAPON_DRAG_ITEM = 5;

// The grid of the slots in a w x h area.
struct GmWeaponGrid {
    uint32_t columns;
    uint32_t rows;
    float size;
};
GmWeaponGrid GmWeaponBarFit(float width, float height);
// The size the grid takes.
void GmWeaponBarMeasure(const GmWeaponGrid& grid, float* out);

// The key-label cell of a key code (24: none).
uint32_t GmWeaponKeyCell(uint32_t keyCode);

// A slot's drawn square: offset on both axes and side, for a slot scale and
// grow factor; whether a point hits it (strict on every edge).
void GmWeaponDrawnSquare(float scale, float grow, float* offset, float* side);
bool GmWeaponHits(float scale, float grow, float x, float y);

// A slot's state as the tests read it.
struct GmWeaponSlotState {
    uint32_t set;
    uint32_t active;
    float scale;
    float grow;
    uint32_t items[2];
    uint32_t cell;
    HGrModel model;
};
bool GmWeaponSlotGet(HFrame slot, GmWeaponSlotState* out);

uint32_t GmWeaponBarProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmWeaponSlotProc(const FrMsgRecord* record, uintptr_t arg, void* out);
