// CrSteps: the steps of character creation that the creation frame
// (CharCreate.h) shows: the chapter, profession and sex cards, the name
// entry, the appearance pickers (a grid of dolls per appearance field), the
// body height slider and the starting items' colour pickers. Each step
// frame gets the creation context (CrContext.h) as its creation parameter
// and writes the player's choices into it; the context's notices keep the
// steps in step with each other.
//
// The rules the steps share with their tests are declared below: the
// pickers' keys, grid and springs, the fades, the height slider's track and
// its re-placing, the card lists and the item colour forms.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

struct CrContext;

// Step frames (the creation frame's children) --------------------------------------------
// (CrChapterProc, CrProfessionProc, CrSexProc, CrNameProc,
// CrAppearanceGroupProc, CrBodyScaleProc and CrItemColorGroupProc are
// declared in CharCreate.h.)

// Their parts.
uint32_t CrAppearancePickProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t CrAppearanceItemProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t CrScaleSliderProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t CrScaleMarkerProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t CrItemColorPickProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t CrShowHeadBoxProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// Creation records.
struct CrPickCreate {
    CrContext* context;
    uint32_t field;
    uint32_t preset;
};
struct CrItemCreate {
    CrContext* context;
    uint32_t field;
    uint32_t option;
};
struct CrColorPickCreate {
    CrContext* context;
    uint32_t slot;
};

// Control messages.
enum : uint32_t {
    CR_PICK_MSG_ACTIVATE = 64,      // arg: non-zero = active
    CR_ITEM_MSG_SELECTED = 78,      // arg: flag
    CR_ITEM_MSG_FADE = 79,          // arg: const CrFadeRecord*
    CR_BODY_MSG_TRACK = 65,         // arg: the slider's track model
    CR_COLOR_MSG_COLOR = 64,        // arg: colour id
    CR_COLOR_MSG_ITEM = 65,         // arg: item id
    CR_COLOR_MSG_REDRAW = 66,
};
struct CrFadeRecord {
    float start, end, duration;
};

// The pickers' children and look.
constexpr uint32_t CR_PICK_MAX_OPTIONS = 16;
constexpr int32_t CR_PICK_FIRST_ITEM = 3;
constexpr float CR_PICK_CELL = 73.0f;
constexpr float CR_ITEM_SIZE = 68.0f;
constexpr float CR_ITEM_HOVER_SIZE = 78.2f;
constexpr float CR_ITEM_HOVER_OFFSET = 5.1f;
constexpr float CR_ITEM_SMOOTHING = 0.075f;
constexpr float CR_PICK_LOAD_PERIOD = 0.03125f;

// The option count of an appearance field for a combination: faces (field
// 0) and hair styles (2) from the composite lists, hair (1) and skin (7)
// colours from the colour tables; 0 for every other field.
uint32_t CrAppearanceOptionCount(uint32_t chapterIndex, uint32_t sex, uint32_t profession, uint32_t field);
// The doll's appearance word of option i: the current word with the
// picker's field set to the option's value and the height field all ones.
uint32_t CrPickDollWord(const CrContext* context, uint32_t field, uint32_t option);
// The option index a key (28 down, 29 left, 30 right, 31 up) moves to from
// index among count options; -1 when the key is not a move or count is 0.
int32_t CrPickKeyMove(uint32_t key, uint32_t index, uint32_t count);
// The selection frame's lower-left corner and side for option i of a
// picker of height h.
void CrPickSelectionRect(uint32_t option, float height, float* pos, float* side);
// A doll's grid cell's lower-left corner.
void CrPickCellPos(uint32_t option, float height, float* pos);
// The picker's measured size for count options.
void CrPickMeasure(uint32_t count, float* size);

// A critically damped spring toward its target (smoothing time in s).
struct CrSpring {
    float current, target, velocity;
};
void CrSpringStep(CrSpring* spring, float smoothing, float seconds);

// An opacity fade. A new fade keeps the current opacity continuous; one
// whose start equals its end is finished at once.
struct CrFade {
    float start = 0, end = 0, duration = 0.5f, elapsed = 0.5f;
};
float CrFadeValue(const CrFade& fade);
void CrFadeStart(CrFade* fade, float start, float end, float duration);
// Advances by seconds (up to the duration); true while it still runs.
bool CrFadeAdvance(CrFade* fade, float seconds);

// The height slider's track: two quads over the part rectangle {x0, y0,
// x1, y1}: columns at x0, x1 - 87 and x1 (u 0.5/L, 0.830078125, 1 - 0.5/L
// with L = x1 - x0), v 1/64 at y0 and 0.984375 at y1; vertex 2k at y0 and
// 2k + 1 at y1 of column k.
struct CrTrackVertex {
    float x, y, u, v;
};
void CrScaleTrackStrip(const float* rect, CrTrackVertex* vertices);
extern const uint16_t CR_SCALE_TRACK_INDICES[12];
// True when the creation model's vertical extent {lower, upper} is on screen.
bool CrScaleOnScreen(float lower, float upper);
// True when the slider must be re-placed for the upper extent: it moved by
// more than 10 % of the stored one, or the slider is nearly transparent.
bool CrScaleShouldReplace(float storedUpper, float upper, float sliderAlpha);

// Cards.
// The professions of the context's chapter in card order; their count.
uint32_t CrProfessionCards(const CrContext* context, uint32_t* professions);
// The chapter card selected for the account's chapter bits (bit n-1 for
// chapter n): the last enabled one, card 0 when none.
uint32_t CrChapterSelection(uint32_t bits);
// True when the profession's second name shows for the language.
bool CrProfessionShowsSecondName(uint32_t language);
// The sex cards' portrait camera for the head's link position.
void CrSexPortraitCamera(const float* head, float* eye, float* target);
constexpr float CR_SEX_PORTRAIT_FOV = 0.312607f;

// Item colours.
// The slot highlighted at first: the torso for profession 6, else the head.
uint32_t CrItemColorHighlightSlot(uint32_t profession);
// The forms of the group and of a slot's picker for a profession.
const char16_t* CrItemColorGroupForm(uint32_t profession);
const char16_t* CrItemColorPickForm(uint32_t slot, uint32_t profession);
// True when a head item of the class hides the head's colours.
bool CrItemClassHidesHeadColors(uint32_t itemClass);
