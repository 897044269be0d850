// GmViewInt: the game view's module-wide state, shared by its source files
// (GmView.cpp the procedure, GmViewReg.cpp the window registry,
// GmViewHud.cpp the hide mask and the panels, GmLabel.cpp the titles).
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"
#include "Products/Kv/GameView/GmView.h"

// Named bits of the game view's flags word.
enum : uint32_t {
    GMVIEW_F_MOUSE_MOVED = 0x1,
    GMVIEW_F_HOVER_FORCED = 0x2,
    GMVIEW_F_SKILL_TEXTS = 0x4,
    GMVIEW_F_EXAMINE = 0x8,
    GMVIEW_F_LINEUP_SHOWN = 0x10,
    GMVIEW_F_TITLE_DEFERRED = 0x20,
    GMVIEW_F_TITLE_PENDING = 0x40,
    GMVIEW_F_SINGLE_CLICK_NO_ACT = 0x80,
    GMVIEW_F_OVER_VIEW = 0x100,
    GMVIEW_F_PICK_OTHER = 0x200,
    GMVIEW_F_PREF23_OFF = 0x400,
    GMVIEW_F_MANY_LIGHTS = 0x800,
    GMVIEW_F_POST_FX_ACTIVE = 0x1000,
    GMVIEW_F_AWAITING_CINEMATIC = 0x2000,
    GMVIEW_F_WORLD_MAP_FULL = 0x4000,
    GMVIEW_F_NAME_TAGS_A = 0x10000,
    GMVIEW_F_NAME_TAGS_B = 0x20000,
    GMVIEW_F_HOLD_MODIFIER = 0x40000,
    GMVIEW_F_CONCISE_TOGGLE = 0x80000,
};

constexpr float kPointerUnset = 1e30f;

struct GmViewState {
    HFrame view = 0;
    uint32_t flags = 0;
    uint8_t mask[GMVIEW_MASK_LAST + 1] = {};
    float size[2] = {};
    float pointer[2] = {kPointerUnset, kPointerUnset};   // last pointer position over the world
    Vec3 eye{};
    Vec3 target{};
    float fieldOfView = 1.0f;
    Vec3 checkedEye{};
    Vec3 checkedTarget{};
    uint32_t lastNpcAgent = 0;
    uint32_t extraParties = 0;
    float townClicks = 0.0f;
    uint32_t lastTradeClose = 0;
    uint32_t frameCount = 0;
    uint32_t worldFrames = 0;   // worlds drawn since the view was made
    uint32_t hoverType = 0;   // file id of the cursor shown over the world, 0: none
    uint32_t salvage[2] = {};   // the pending salvage pair {value, kit item}
    uint32_t upgrade[4] = {};   // the pending upgrade {item, value 1, value 2, value 3}
};

GmViewState& GmViewGetState();

// Creates the HUD panels of create step 4 (GmViewHud.cpp).
void GmViewCreatePanels(HFrame view);
// The world's view ray through projected point (x, y) of the game view
// (-1..1, y up): from the camera's eye to the far plane; false without a
// view (GmViewInput.cpp).
bool GmViewPointerRay(float x, float y, Vec3* origin, Vec3* farPoint);
// The agent under that ray that accepts the mask, 0 for none.
uint32_t GmViewPickAgent(uint32_t mask, float x, float y);
// The frustum check of the stored camera (GmView.cpp).
void GmViewCheckFrustum(HFrame view);
// Broadcast 0x10000167's answer and 0x1000013f's panel (GmViewHud.cpp).
void GmViewAnswerPanels(HFrame view, GmViewPanelTable* out);
void GmViewOnSlotChanged(HFrame view, uint32_t slot);

// Keys, pointer, drops and child notifications (GmViewInput.cpp, GmViewNotify.cpp).
void GmViewRegisterKeys(HFrame view);
void GmViewOnKeyAction(HFrame view, const FrKeyRecord* key);
void GmViewOnKeyRelease(HFrame view, const FrKeyRecord* key);
void GmViewUpdateNameTags();
uint32_t GmViewNameTagMask(uint32_t bits, uint32_t narrow);
void GmViewOnMouseDown(HFrame view, const FrMouseRecord* mouse);
void GmViewOnMouseUp(HFrame view, const FrMouseRecord* mouse);
void GmViewOnHover(HFrame view, const FrMouseRecord* mouse);
void GmViewOnWheel(HFrame view, const FrMouseRecord* mouse);
void GmViewOnDragOver(HFrame view, const FrDragRecord* drag);
void GmViewOnDrop(HFrame view, const FrDragRecord* drag);
void GmViewOnChildNotify(HFrame view, const FrNotifyRecord* notify);
void GmViewDropPrompt(HFrame view, uint32_t item);
void GmViewShowParty(HFrame view, uint32_t show);
void GmViewToggleParty(HFrame view);
void GmViewSelectAgent(uint32_t agent, uint32_t player);
// The leave-observer confirmation (child 86).
void GmViewAskLeaveObserver(HFrame view);

// The broadcasts the view registers at creation (GmViewEvents.cpp): the
// game state's, the avatars' and the windows', 0x10000111 outside observer
// mode, 0x10000128 in it, and 0x10000023-0x10000027 while skill texts are on.
void GmViewRegisterEvents(HFrame view);
void GmViewRegisterSkillTexts(HFrame view);
// The agents' floating frames, bubbles and markers, the NPC lines, the
// camera's shakes and marker, the flash and the party notice; false for an
// id handled elsewhere.
bool GmViewOnEvent(HFrame view, uint32_t id, uintptr_t arg, void* out);
// The avatars' options that follow flag preferences: 17 (the skill texts'
// style), 57 and 58 (the automatic target's two modes) and 59 (which
// avatars carry the near label, GmViewSecondLabelMask). At creation every
// index; on a change its own (other indexes do nothing).
void GmViewApplyAvatarPrefs();
void GmViewOnAvatarPref(uint32_t index, uint32_t value);
// The near-label mask: 0x404; with preference 59 on in a combat instance
// whose map has flag 0x40000, 0xA00249F (0x800249F when observing).
uint32_t GmViewSecondLabelMask();

// The item, trade and window broadcasts (GmViewItems.cpp): their
// registration at creation, and their handler (false for an id it does not
// handle).
void GmViewRegisterItemBroadcasts(HFrame view);
bool GmViewOnItemBroadcast(HFrame view, uint32_t id, uintptr_t arg, void* out);
// An item confirmation (MarpConfirmRemovalProc, children 79-82) made anew
// as the child with {item, kind}; its frame, or 0 when it was not made.
HFrame GmViewOpenConfirm(HFrame view, int32_t child, uint32_t item, uint32_t kind);
// The first word a frame writes out for a message sent without argument.
uint32_t GmViewAskWord(HFrame frame, uint32_t message);
