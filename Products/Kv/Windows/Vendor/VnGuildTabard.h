// VnGuildTabard: the guild cape designer page of the vendor window (kind 9).
// A guild member sees the own character as a doll wearing the cape being
// designed, edits it in three pickers (colours, pattern, emblem), draws a
// random design, and buys it for the open record's price (word 2): request
// 49 {price, 7 design words}. A player in no guild sees a help page; the
// page turns into the designer when the player joins a guild and back when
// the player leaves it. Main event context's thread only.
//
// A design (the guild client's cape record, 7 words): 0 background dye
// byte, 1 pattern dye byte, 2 emblem dye byte, 3 pattern group 0-8, 4
// pattern 0-31, 5 emblem 0-173, 6 a word the designer carries over from the
// guild's current cape. A dye byte is (colour << 4) | brightness.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"

constexpr uint32_t VN_CAPE_WORDS = 7;
enum : uint32_t {
    VN_CAPE_BACKGROUND = 0,
    VN_CAPE_PATTERN_DYE = 1,
    VN_CAPE_EMBLEM_DYE = 2,
    VN_CAPE_MAJOR = 3,
    VN_CAPE_MINOR = 4,
    VN_CAPE_EMBLEM = 5,
    VN_CAPE_CARRIED = 6,
};
constexpr uint32_t VN_CAPE_MAJORS = 9, VN_CAPE_MINORS = 32, VN_CAPE_EMBLEMS = 174;
// The design shown for a cape whose words are out of range (word 6 kept).
constexpr uint32_t VN_CAPE_DEFAULT_DYE = 0x08;

// Designer modes.
enum : uint32_t {
    VN_CAPE_MODE_NONE = 0,
    VN_CAPE_MODE_HELP = 1,
    VN_CAPE_MODE_DESIGN = 2,
};
// Designer children (the failure dialog has an id of its own).
enum : int32_t {
    VN_CAPE_HELP = 0,
    VN_CAPE_DOLL = 1,
    VN_CAPE_COLOUR = 2,
    VN_CAPE_EMBLEM_PICK = 3,
    VN_CAPE_PATTERN = 4,
    VN_CAPE_ZOOM = 5,
    VN_CAPE_ACCEPT = 6,
    VN_CAPE_RANDOM = 7,
    VN_CAPE_CANCEL = 8,
    VN_CAPE_GOLD = 9,
    VN_CAPE_DIALOG = 10,
};
// Designer messages (tests and callers): the mode and the design.
enum : uint32_t {
    VN_CAPE_MSG_MODE = 65,     // out: uint32_t
    VN_CAPE_MSG_DESIGN = 66,   // out: uint32_t[7]
};

// The pickers' messages and notification.
enum : uint32_t {
    VN_CAPE_PICK_MSG_RANDOM = 64,
    VN_CAPE_PICK_MSG_WRITE = 65,   // arg: uint32_t[7] the picker writes its words into
    VN_CAPE_PICK_MSG_READ = 66,    // arg: const uint32_t[7] the picker takes its words from
    VN_CAPE_PICK_NOTIFY_CHANGED = 6,
};

// Colour panel children (the target buttons' ids are the targets).
enum : int32_t {
    VN_CAPE_TARGET_BACKGROUND = 0,
    VN_CAPE_TARGET_EMBLEM = 1,
    VN_CAPE_TARGET_PATTERN = 2,
    VN_CAPE_BRIGHTNESS = 3,
    VN_CAPE_SWATCHES = 4,
};
constexpr uint32_t VN_CAPE_TARGETS = 3;

// Pattern panel children.
enum : int32_t {
    VN_CAPE_PATTERN_TEXT = 1,
    VN_CAPE_LEFT_LARGE = 2,
    VN_CAPE_LEFT = 3,
    VN_CAPE_RIGHT = 4,
    VN_CAPE_RIGHT_LARGE = 5,
};

// Emblem panel: child 0 the scrolling view of the cells (child id = emblem).
constexpr int32_t VN_CAPE_EMBLEMS_VIEW = 0;
// Emblem cell message 64 (selected flag) and message 65 (out: uint32_t the
// selected flag, for the panel's callers).
enum : uint32_t {
    VN_CAPE_CELL_MSG_SELECT = 64,
    VN_CAPE_CELL_MSG_SELECTED = 65,
};

// Texts.
enum : uint32_t {
    VN_CAPE_TEXT_HELP_EMPTY = 1037,
    VN_CAPE_TEXT_HELP = 1027,
    VN_CAPE_TEXT_PATTERN = 1028,
    VN_CAPE_TEXT_EMBLEM = 1029,
    VN_CAPE_TEXT_BACKGROUND = 1030,
    VN_CAPE_TEXT_PATTERN_DYE = 1031,
    VN_CAPE_TEXT_ACCEPT = 35,
    VN_CAPE_TEXT_RANDOM = 34,
};
// The rank a member needs to buy a cape.
constexpr uint32_t VN_CAPE_RANK = 5;

// Art.
enum : uint32_t {
    VN_CAPE_ARROW_ART = 111776,    // ten 21 x 21 cells on 128 x 64
    VN_CAPE_FRAME_ART = 61201,     // three 64 x 64 cells on 256 x 64
};

// Whether a design's words lie in range: dye bytes below 256, pattern group
// and pattern below 9 and 32, emblem below 174.
bool VnCapeDesignValid(const uint32_t* design);
// The next pattern after a click of an arrow button (child id 2-5).
void VnCapePatternStep(int32_t button, uint32_t* major, uint32_t* minor);

uint32_t VnGuildTabardColorProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t VnGuildTabardPatternProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t VnGuildTabardEmblemProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t VnGuildTabardEmblemCellProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// Pushed on a button with the arrow's parameter (1, 0, 2, 4 or 8).
uint32_t VnGuildTabardArrowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
