// UiChSelect: the character selection screen (UiChSelectProc, child 1 of
// the pre-game frame, form "UiCharSelect"), its sort control (UiChSortProc)
// and its character selector (UiChSelectorProc, module UiChSelector): the
// account's characters and empty slots as portrait cards, the selected
// character's information panel, and the player's choices turned into
// session requests (play, delete) and notifications to the pre-game frame.
// Also the character-kind choice panel's children (UiCharKindChoiceProc,
// declared with the other hosted screens in UiScreenNeighbours.h).
//
// The custom order of the characters is kept in text preference 1 as bytes
// (byte k = 1 + the display slot of the k-th character in name order),
// packed two to a 16-bit unit, low byte first, whatever the host's order.
// Main event context's thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/rtl/Math.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Gr/GrTypes.h"
#include "Products/Kv/Session/Gc.h"

struct UiChModel;

// The kind choice panel's children.
enum : int32_t {
    UI_KIND_TITLE = 1,
    UI_KIND_CARDS = 2,
    UI_KIND_BACK = 3,
    UI_KIND_NEXT = 4,
    UI_KIND_NOTE_PVM = 5,
    UI_KIND_NOTE_PVP = 6,
};

// The selection screen's children.
enum : int32_t {
    UI_CHSEL_TITLE = 0,
    UI_CHSEL_RESTRICT = 2,
    // Two children the screen answers but never creates itself: a frame
    // placed there by another screen reports through them (6 and 7 from
    // child 3, 8 from child 4; see UiChSelect.cpp).
    UI_CHSEL_EXTRA_A = 3,
    UI_CHSEL_EXTRA_B = 4,
    UI_CHSEL_LOGOUT = 6,
    UI_CHSEL_PLAY = 7,
    UI_CHSEL_PLAY_NOCHAR = 8,
    UI_CHSEL_CREATE = 10,
    UI_CHSEL_CREATE_NOCHAR = 11,
    UI_CHSEL_DELETE = 12,
    UI_CHSEL_EDIT_ACCOUNT = 13,
    UI_CHSEL_INFO = 14,
    UI_CHSEL_DELETE_PROMPT = 15,
    UI_CHSEL_STATUS = 17,
    UI_CHSEL_RENAME_PROMPT = 20,
    UI_CHSEL_SELECTOR = 21,
    UI_CHSEL_SLOT_COUNT = 22,
    UI_CHSEL_SORT = 23,
    UI_CHSEL_DELETE_WAIT = 24,
    UI_CHSEL_PLAY_WAIT = 25,
    UI_CHSEL_ERROR = 26,
};

// Notifications of the screen to the pre-game frame.
enum : uint32_t {
    UI_CHSEL_NOTE_EDIT_ACCOUNT = 6,
    UI_CHSEL_NOTE_ADD = 7,         // UiChSelectAdd*
    UI_CHSEL_NOTE_CREATE = 8,      // slot index
    UI_CHSEL_NOTE_CLEAR = 9,
    UI_CHSEL_NOTE_DELETED = 10,    // name
    UI_CHSEL_NOTE_LOGOUT = 11,
    UI_CHSEL_NOTE_RENAMED = 13,    // UiChSelectRenamed*
    UI_CHSEL_NOTE_PLAY = 14,       // UiChPlayRecord*
    UI_CHSEL_NOTE_SELECTED = 15,   // name or null
};

// The play record of notification 14.
#pragma pack(push, 1)
struct UiChPlayRecord {
    uint8_t id[16];
    char16_t name[20];
    uint32_t size;
    uint8_t data[64];
    uint32_t statusOverride;     // 0..3
};
#pragma pack(pop)
static_assert(sizeof(UiChPlayRecord) == 128);

struct UiChSelectRenamed {
    char16_t oldName[20];
    char16_t newName[20];
};

uint32_t UiChSortProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The selector ------------------------------------------------------------------------

enum : uint32_t {
    UI_CHSELECTOR_MSG_ADD = 64,        // UiChSelectAdd* (summary and model, or both null)
    UI_CHSELECTOR_MSG_CLEAR = 65,
    UI_CHSELECTOR_MSG_SELECT = 66,     // name or null
    UI_CHSELECTOR_MSG_SELECTED = 67,   // out int32_t
    UI_CHSELECTOR_MSG_REMOVE = 68,     // name
    UI_CHSELECTOR_MSG_RENAME = 69,     // UiChSelectRenamed*
};
// Notification 7 of the selector.
struct UiChSelectorNote {
    const char16_t* name;      // null for an empty slot
    uint32_t activate;
    int32_t slot;
};
uint32_t UiChSelectorProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The background texture of a summary's portrait by the region of its map
// (maps above 876, undecodable summaries and regions above 26: region 7).
uint32_t UiChSelectorBackground(const GcCharSummary* summary);
// A perspective projection on transform stack 0 for a viewport of size
// (width, height): field of view fov (radians) across the diagonal, far
// plane far.
void UiSetPerspective(const float* size, float fov, float far);
// A portrait rendered into a target texture (the selector's cards, the
// creation's cards): the camera pushed on stacks 0 and 1 (a look from eye
// at target, z down the screen, and UiSetPerspective with far plane 1000);
// a backdrop over the whole target under its own orthographic view, with
// the model stack's transform; and the draw list rendered into the target,
// cleared to black first, after which the camera is popped.
void UiPortraitCamera(const Vec3& eye, const Vec3& target, const float* size, float fov);
void UiPortraitBackdrop(HGrModel backdrop);
void UiPortraitRender(HGrDevice device, HGrTexture target, uint32_t count, const HGrModel* models);

// The custom order ------------------------------------------------------------------

// Slot assignment from the stored bytes for count entries (the characters
// in name order, then the empty slots): each entry's slot, free slots given
// out in increasing order; *rewrite tells whether the stored bytes were
// inconsistent (a value out of range or taken before, or fewer bytes than
// characters) and must be written back.
std::vector<int32_t> UiChCustomSlots(const std::vector<uint8_t>& stored, uint32_t characters, uint32_t count,
                                     bool* rewrite);
// The bytes to store for count entries of which the first characters are
// characters: slot + 1 each, zero padded to count + 2 bytes (+ 3 when count
// is odd).
std::vector<uint8_t> UiChCustomBytes(const std::vector<int32_t>& slots, uint32_t characters, uint32_t count);
// The bytes of text preference 1 and back: two bytes a 16-bit unit, the
// first byte low.
std::vector<uint8_t> UiChOrderRead();
void UiChOrderWrite(const std::vector<uint8_t>& bytes);
