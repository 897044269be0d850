// UiTabard: guild tabards (cape designs) shown as flat images, the
// program-wide cache that gives equal designs one id and one material, and
// the front end's slider skin.
//
// The cache turns a design record into a small id with a reference count;
// the last release frees the id (freed ids come back last-in first-out) and
// closes the design's material. UiTabardShutdown closes every material
// before the graphics engine stops; nothing of the cache is destroyed by
// static destructors. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Gr/GrTypes.h"

// A design: word 0 the caller's value (0 for the own guild's cape), word 1
// the flags, words 2-8 the guild's cape data (zero without).
struct UiTabardDesign {
    uint32_t words[9];
};
enum : uint32_t {
    UI_TABARD_DEFAULT = 0x1,      // no cape data: the default tabard
    UI_TABARD_STYLE_2048 = 0x2,   // the control has style bit 2048 (the other cape variant)
    UI_TABARD_OVERLAY = 0x4,      // the control has style bit 4096 (overlay stage)
};
constexpr uint32_t UI_TABARD_CAPE_WORDS = 7;

// Control styles and messages.
enum : uint32_t {
    UI_TABARD_OWN_GUILD = 1024,   // shows the own guild's cape, follows guild changes
    UI_TABARD_STYLE_VARIANT = 2048,
    UI_TABARD_STYLE_OVERLAY = 4096,
    UI_TABARD_MSG_SET = 64,       // arg: UiTabardSet*
};
// The argument of message 64 (and what the creation parameter points to).
struct UiTabardSet {
    uint32_t value;               // word 0
    const uint32_t* cape;         // 7 words, or null for the default tabard
};

// Archive textures.
enum : uint32_t {
    UI_TABARD_ART_OVERLAY = 107270,
    UI_SLIDER_ART_THUMB = 134730,          // 32 x 16 border
    UI_SLIDER_ART_THUMB_DISABLED = 205452,
    UI_SLIDER_ART_TRACK = 134729,          // 32 x 32
    UI_SLIDER_ART_TRACK_DISABLED = 205451,
};

// The cache. An id that is 0 or not in use is a caller error.
uint32_t UiTabardAcquire(const UiTabardDesign* design);
void UiTabardRelease(uint32_t id);
const UiTabardDesign* UiTabardGetDesign(uint32_t id);
// A new handle to the design's material (the caller closes it), null when not built.
HGrMaterial UiTabardGetMaterial(uint32_t id);
// Closes the old material and keeps a duplicate of material (null: none).
void UiTabardSetMaterial(uint32_t id, HGrMaterial material);
// The number of ids in use.
uint32_t UiTabardCount();
// Closes every material and forgets every entry (the interface's shutdown).
void UiTabardShutdown();

// The size a tabard control asks for in {w, h}: at most 64 x 128, width to
// height 1:2, the height not above h.
void UiTabardMeasure(float w, float h, float* size);
// The image rectangle in a frame of w x h: the full height and width h/2
// centred, or (narrower than half the height) the full width and height 2w
// centred vertically.
void UiTabardImageRect(float w, float h, float* rect);

uint32_t UiTabardProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The front end's slider look (base: the engine slider).
uint32_t UiSliderProc(const FrMsgRecord* record, uintptr_t arg, void* out);
