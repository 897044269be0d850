// GmCtlSkList: the skill list control through which the windows that offer
// a choice of skills show them (skill capture, deck builder, skill tome,
// the skill vendors). The owner adds entries {skill, extra}; the list files
// each into a group chosen by the current sort key (numeric preference 17:
// attribute, campaign, cost, elite, profession, recharge, type, activation
// time), orders the groups and, inside them, the entries by name, keeps one
// selection across the groups, remembers per agent which groups are
// collapsed, and passes selection and drag requests to its owner:
//   notification 6 {value, float[2]* drag image size, preset 56 x 56},
//   notification 7 {value, uint32_t* permission, preset 0}: non-zero allows
//                  an entry's drag (asked before 6),
//   notification 8 {SkillListItem*}: the selection changed (both words 0
//                  when it was cleared).
// A dragged entry carries the drag value 8 and the data {skill, agent, 8}.
// Style 1024 is the compact form (no skill card, entries without a selection
// highlight). Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/Text/TextApi.h"

// The record the owner, the list, its groups and entries exchange.
struct SkillListItem {
    uint32_t skill;   // never 0 for an entry
    uint32_t extra;   // bit 1: label 903, else bit 2: label 904; bit 0: the label replaces the figures, dimmed icon
};

// Control messages of the list frame.
enum : uint32_t {
    GMCTL_SKLIST_MSG_CLEAR = 64,
    GMCTL_SKLIST_MSG_ADD = 65,        // arg: const SkillListItem*
    GMCTL_SKLIST_MSG_REMOVE = 66,     // arg: skill
    GMCTL_SKLIST_MSG_EMPTY = 67,      // out: uint32_t
    GMCTL_SKLIST_MSG_SELECTED = 68,   // out: SkillListItem
    GMCTL_SKLIST_MSG_COUNT = 69,      // arg: skill; out: uint32_t
    GMCTL_SKLIST_MSG_SELECT = 70,     // arg: skill
    GMCTL_SKLIST_MSG_AGENT = 71,      // arg: agent
    GMCTL_SKLIST_MSG_TRIGGERS = 72,   // arg: rebuild-trigger bits
    GMCTL_SKLIST_MSG_KIND = 73,       // arg: list kind 0-4
    GMCTL_SKLIST_MSG_CAPTION = 74,    // arg: encoded text
};

// Children of the list frame.
enum : int32_t {
    GMCTL_SKLIST_CHILD_VIEW = 0,
    GMCTL_SKLIST_CHILD_SEALED = 1,
    GMCTL_SKLIST_CHILD_SORT = 2,
    GMCTL_SKLIST_CHILD_MODE = 3,
    GMCTL_SKLIST_CHILD_CARD = 4,
    GMCTL_SKLIST_CHILD_CAPTION = 5,
};

// Styles and values.
constexpr uint32_t GMCTL_SKLIST_STYLE_COMPACT = 1024;
constexpr uintptr_t GMCTL_SKLIST_DRAG_VALUE = 8;
constexpr uint32_t GMCTL_SKLIST_KIND_NONE = 5;
constexpr uint32_t GMCTL_SKLIST_PREF_SORT = 17;   // numeric preference: sort key 0-7
constexpr uint32_t GMCTL_SKLIST_PREF_VIEW = 18;   // numeric preference: view mode 0-2
// Broadcast when a group's expansion state changed: {agent, kind, sort key, group key, state}.
// Broadcast by the sealed-deck choice: {seed, count, five switches, choice}.

// A group's place for one skill under a sort key.
struct GmCtlSkListGroupInfo {
    uint32_t key;        // the group's child id in the group view
    uint32_t order;      // groups are ordered by this first
    EncodedText title;   // the group's title (the thread's text pool)
};
// The group of a skill (in the table) under sort key 0-7 for the agent (0: none).
void GmCtlSkListGroupOf(uint32_t sortKey, uint32_t skill, uint32_t agent, GmCtlSkListGroupInfo* out);
// Sort key 0's group: the attribute 0-45, 47 + the title track 0-47, or 46 for neither.
uint32_t GmCtlSkListAttributeGroup(uint32_t attribute, uint32_t titleTrack);

uint32_t GmCtlSkListProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmCtlSkListGroupProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmCtlSkListEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// A choice button: messages 64-67 switch it to choice set 1-4 showing the
// value given (set 3: the sort key, set 4: the view mode); 68 to set 5, the
// sealed-deck choice, showing its value 0.
uint32_t GmCtlSkListDropProc(const FrMsgRecord* record, uintptr_t arg, void* out);
enum : uint32_t {
    GMCTL_SKLIST_DROP_MSG_SET1 = 64,
    GMCTL_SKLIST_DROP_MSG_SET2 = 65,
    GMCTL_SKLIST_DROP_MSG_SORT = 66,
    GMCTL_SKLIST_DROP_MSG_MODE = 67,
    GMCTL_SKLIST_DROP_MSG_SEALED = 68,
};
// The choice button's face: a toggle box drawn from three shared image lists
// (faces, icons, highlight), 23 x 23.
uint32_t GmCtlSkListDropItemProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The image list (0 faces, 1 icons, 2 highlight) and cell of a drawn part:
// kinds 1 and 2 the face (on, off), 3 the highlight, 4 and 5 icon 0-16
// (highlighted, plain); false for other kinds.
// The string id of a choice button's tooltip: its choice's while enabled;
// disabled, 58762 for choice sets 1 and 2, else 3.
uint32_t GmCtlSkListDropTipText(uint32_t set, uint32_t choiceTip, bool enabled);
bool GmCtlSkListDropCell(uint32_t kind, uint32_t icon, bool enabled, uint32_t* list, uint32_t* cell);
