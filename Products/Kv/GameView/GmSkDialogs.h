// GmSkDialogs: the three small windows through which the player gains
// skills, opened by the game view through its window registry:
//   "SkillTome" (row 45)       learn one unlocked skill of the tome's
//                              profession (game message 102 {item, skill});
//   "DlgSkillPlace" (row 44)   choose the skill-bar slot of a new skill
//                              (53 {slot}, 53 {-1} when closed otherwise);
//   "DlgSkillCapture" (row 43) take one skill of an offer (83 {skill}) or
//                              none (82).
// Their skill lists are the skill list control (GmCtlSkListProc, entries
// {skill, flags}; flags 3 = already known). Main event context's thread.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/Text/TextApi.h"

// The skill list control's messages.
enum : uint32_t {
    GM_SKLIST_MSG_CLEAR = 64,
    GM_SKLIST_MSG_ADD = 65,       // arg: uint32_t[2] {skill, flags}
    GM_SKLIST_MSG_REMOVE = 66,    // arg: skill
    GM_SKLIST_MSG_EMPTY = 67,     // out: uint32_t, 1 when empty
    GM_SKLIST_MSG_SELECTED = 68,  // out: uint32_t[2] {skill, flags}, skill 0 = none
    GM_SKLIST_MSG_HAS = 69,       // arg: skill; out: uint32_t
    GM_SKLIST_MSG_SELECT = 70,    // arg: skill
    GM_SKLIST_MSG_AGENT = 71,     // arg: agent
    GM_SKLIST_MSG_MODE_A = 72,    // arg: mode value
    GM_SKLIST_MSG_MODE_B = 73,    // arg: mode value
    GM_SKLIST_MSG_TITLE = 74,     // arg: encoded text
};
// The skill list's notification of a changed selection.
constexpr uint32_t GM_SKLIST_SELECTION_CHANGED = 8;
// Entry flags of a skill the player already knows.
constexpr uint32_t GM_SKLIST_KNOWN = 3;

// The skill image and skill card controls' messages.
enum : uint32_t {
    GM_SKIMAGE_MSG_AGENT = 64,
    GM_SKIMAGE_MSG_SKILL = 81,
    GM_SKIMAGE_MSG_SELECTED = 73,
};

// A procedure pushed on a frame that takes no pointer input: every hit test
// misses it (clicks reach what lies below).
uint32_t GmNoMouseProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// Skill tome: created with a pointer to {tome item, profession 0-10, elite flag}.
enum : int32_t {
    GM_TOME_CHILD_LEARN = 0,
    GM_TOME_CHILD_CANCEL = 1,
    GM_TOME_CHILD_LIST = 2,
    GM_TOME_CHILD_TEXT = 3,
};
// Whether a skill belongs in a tome of the profession and elite flag for the
// chapter access set (bit n = chapter n open).
bool GmSkTomeOffers(uint32_t skill, uint32_t profession, uint32_t elite, uint32_t chapterAccess);
uint32_t SkillTomeWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// Placement: created with a pointer to {skill, -, learned flag}.
enum : int32_t {
    GM_PLACE_CHILD_TITLE = 0,
    GM_PLACE_CHILD_LEARNED = 1,
    GM_PLACE_CHILD_INFO = 2,
    GM_PLACE_CHILD_NO_ROOM = 3,
    GM_PLACE_CHILD_LATER = 4,
    GM_PLACE_CHILD_EQUIP = 5,
    GM_PLACE_CHILD_CANCEL = 6,
    GM_PLACE_CHILD_BORDER = 7,
    GM_PLACE_CHILD_MARKER = 8,
    GM_PLACE_CHILD_SLOT0 = 9,   // 9-16: the slots 0-7
};
uint32_t DlgSkillPlaceWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The placement dialog's slot icon: a skill image that grows by a tenth of
// its size on each side while the pointer is over it. Message 81 {skill}.
uint32_t GmSkSlotIconProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The insets {left, bottom, right, top} of a slot icon of the size: none at
// rest, minus a tenth of the width and height on each side while hovered.
void GmSkSlotIconInsets(const float* size, bool hovered, float* out);

// Capture: created with a pointer to the offer (the skill offer broadcast's record).
using GmSkCaptureOffer = StateMsgSkillOffer;
enum : int32_t {
    GM_CAPTURE_CHILD_TAKE = 0,
    GM_CAPTURE_CHILD_NONE = 1,
    GM_CAPTURE_CHILD_AGENTS = 2,
    GM_CAPTURE_CHILD_LIST = 3,
    GM_CAPTURE_CHILD_HEADING = 4,
    GM_CAPTURE_CHILD_RESULT = 5,
};
// The result text of an offer: 867 without skills, 866 when every skill is
// known, 865 when one is new.
uint32_t GmSkCaptureResultText(uint32_t skillCount, const uint32_t* skills);
// The take button's tip for a skill of a closed chapter (0-5): string 71304
// with the skill's name and the chapter's name.
EncodedText GmSkClosedChapterTip(uint32_t skill);
// Whether an offer can open a capture dialog: at least one agent, every
// skill id within the skill table (a bad offer is logged).
bool GmSkCaptureOfferValid(const GmSkCaptureOffer* offer);
uint32_t DlgSkillCaptureWindowProc(const FrMsgRecord* record, uintptr_t arg, void* out);
