// PtObserve: the parties of an observed match.
//
// - PtObserveProc: the observed-party panel, the party window's content while
//   observing: a row of party buttons (PtObserveSwitchProc, each a
//   PtObserveButtonProc in the party's colour with its emblem, and a pop-out
//   button last) above the roster of the chosen party.
// - PtObservedPartiesHudProc: the game view's child 87, which shows one
//   roster column per observed party (PtObservedPartiesListProc), as many as
//   fit, in the corner of the screen it is nearest to.
//
// The parties are the map client's instance-table entries: a listed key
// gives a party index, which is the rosters' party and the key of the
// entry's colour, name and emblem. Main event context's thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Controls/Fr.h"

// Messages of the panel (PtFrame.h's PT_CHILD_MSG_ROSTER_HEIGHT and
// PT_CHILD_MSG_SELECT) and of the switch.
enum : uint32_t {
    PT_OBSERVE_MSG_ROSTER_HEIGHT = 64,   // out: float
    PT_OBSERVE_MSG_SELECT = 65,          // arg: const PtObserveChoice*
    PT_SWITCH_MSG_CURRENT = 64,          // out: uint32_t party index (required)
    PT_SWITCH_MSG_SELECT = 65,           // arg: const PtObserveChoice*
    PT_BUTTON_MSG_PARTY = 75,            // arg: party index
};
// The pop-out record: the pop-out button's rectangle in root coordinates
// {left, lower, right, upper} and the current party.
struct PtObserveChoice {
    float rect[4];
    uint32_t party;
};
// Notifications.
enum : uint32_t {
    PT_OBSERVE_SHOWN = 6,     // arg: the party shown (the window tints and titles itself)
    PT_OBSERVE_POP_OUT = 7,   // arg: const PtObserveChoice*
    PT_OBSERVE_FIT = 8,       // the roster changed
    PT_SWITCH_CHOSEN = 6,     // arg: party index
    PT_SWITCH_POP_OUT = 7,    // arg: const PtObserveChoice*
};
enum : int32_t {
    PT_OBSERVE_SWITCH = 0,
    PT_OBSERVE_ROSTER = 1,
    PT_SWITCH_POP_OUT_BUTTON = 0,   // party buttons: party index + 1
};
enum : uint32_t {
    PT_SWITCH_BUTTON_STYLE = 0x214000,
    PT_SWITCH_POP_OUT_STYLE = 0x400000,
    PT_SWITCH_POP_OUT_TIP = 1234,
    PT_OBSERVE_ART_CELLS = 0x1026D3C,   // 6 cells of 32 x 32 in 128 x 64
    PT_OBSERVE_ART_GLOW = 0x102573B,    // one 32 x 32 cell
};
constexpr float PT_SWITCH_BUTTON_SIDE = 24;

// The switch's button places for count buttons (the last the pop-out one)
// in a switch of w x h: bottom-left corners {x, y} in creation order.
std::vector<std::pair<float, float>> PtObserveSwitchPlaces(uint32_t count, float w, float h);
// The switch's measured size for count buttons offered width w.
void PtObserveSwitchMeasure(uint32_t count, float w, float* size);
// The colour index of a party's material: the entry's, 7 for 0.
uint32_t PtObserveColourIndex(uint32_t entryValue);

// The observed-parties display.
constexpr int32_t PT_OBSERVED_LIST = 0;
constexpr int32_t PT_OBSERVED_COLUMN_BASE = 0x1000000;   // + party index
constexpr float PT_OBSERVED_COLUMN_MIN = 220;
constexpr float PT_OBSERVED_COLUMN_WIDTH = 280;
constexpr float PT_OBSERVED_COLUMN_GAP = 4;
constexpr uint32_t PT_OBSERVED_COLUMN_STYLE = 0x5F00;
// The parties the list shows (for the tests).
constexpr uint32_t PT_OBSERVED_MSG_PARTIES = 64;   // out: std::vector<uint32_t>*

uint32_t PtObserveSwitchProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t PtObserveButtonProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t PtObservedPartiesHudProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t PtObservedPartiesListProc(const FrMsgRecord* record, uintptr_t arg, void* out);
