// UiCtlProgress: the game's looks of the engine progress bar (CtlProgress.h)
// and the pieces they share: the ease curve, the colour blend, the strip bar
// (a whole-bar picture slid so that its fill edge sits at the fill
// position), the fallback bar, vertical bars and the direction marks.
//
// Each look is a frame procedure whose base is CtlProgressProc: the base
// keeps the value, maximum, rate and caption and asks the look to draw with
// message 72; the look adds its own messages (74-76) and animations.
// Main event context's thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Controls/Fr.h"
#include "Engine/Gr/GrTypes.h"

// Picture ids of the looks.
enum : uint32_t {
    UI_PROGRESS_STYLED_0 = 205419,        // styles 0-3: 205419..205422, 256 x 16
    UI_PROGRESS_STYLED_FLASH_0 = 205423,  // 32 x 32 nine-part flash, look 0
    UI_PROGRESS_STYLED_BORDER = 205424,   // 32 x 32 nine-part border
    UI_PROGRESS_STYLED_FLASH_1 = 205425,  // look 1
    UI_PROGRESS_TINTED_BAR = 198581,      // 16 x 16
    UI_PROGRESS_TINTED_OVERLAY = 198582,  // 16 x 16
    UI_PROGRESS_TINTED_BORDER = 198583,   // 16 x 16 nine-part border
    UI_PROGRESS_MARKS = 31522,            // 32 x 16: two 10 x 16 marks
};

// Control messages of the looks (the base's are 64-73).
enum : uint32_t {
    UI_PROGRESS_MSG_74 = 74,   // styled: flash in look 0; tinted: border colour (pointer to a u32)
    UI_PROGRESS_MSG_75 = 75,   // styled: flash in look 1; tinted: bar colour (pointer to a u32)
    UI_PROGRESS_MSG_76 = 76,   // styled: the style 0-4; tinted: the mark count (signed)
};

// One cell of an image list holding a whole bar picture: the material that
// shows it, its texture rectangle (s across, t down), its size in pixels and
// the picture columns of its fill edge (end - start may be negative).
struct ProgressCell {
    HGrMaterial picture = nullptr;
    float s0 = 0, t0 = 0, s1 = 1, t1 = 1;
    uint32_t width = 0, height = 0;
    int32_t edgeStart = 0, edgeEnd = 0;
};

// Smoothstep of time left t over duration d: 0 at t = d, 1 at t = 0 (1 when d <= 0).
float UiProgressEase(float t, float d);
// Each byte of the ARGB colours: floor(start + (target - start) x ease(t, 0.5)).
uint32_t UiProgressBlendColour(float t, uint32_t start, uint32_t target);
// The fill fraction value / maximum, 0 for a maximum of 0, clamped to [0, 1]
// (server-fed values: a negative maximum or a value above it stays inside the bar).
float UiProgressFraction(uint32_t value, int32_t maximum);
// The strip bar's vertices (x, y, 0, s, t) and indices over rect {x0, y0, x1, y1};
// returns the vertex count (4, 6 or 8).
uint32_t UiProgressStripGeometry(const float* rect, const ProgressCell& cell, uint32_t value, int32_t maximum,
                                 float* vertices, uint16_t* indices, uint32_t* indexCount);
// The strip bar as one model on render layer 6 (null when the engine made none).
HGrModel UiProgressBuildStripBar(const float* rect, const ProgressCell& cell, uint32_t value, int32_t maximum);
// The fallback bar: magenta up to the fill position, dark magenta after it.
HGrModel UiProgressBuildSolidBar(const float* rect, uint32_t value, int32_t maximum);
// Whether a rectangle is taller than wide, and its quarter turn (y0, -x1, y1, -x0).
bool RectIsTall(const float* rect);
void RectRotateQuarter(const float* rect, float* out);
// Gives each model the transform (x, y) -> (-y, x).
void GrModelsRotateQuarter(uint32_t count, const HGrModel* models);

// A class's bar pictures at its shutdown: each cell's material closed and
// the cell cleared, then the image list closed and cleared.
void UiProgressCloseCells(ProgressCell* cells, size_t count, HFrameImageList* list);
// Copies a loaded picture into a new cell of a class's image list and points
// the cell (its sizes and fill edge kept) at it.
void UiProgressFillCell(ProgressCell* cell, HFrameImageList list, HGrTexture texture);
// The bar of a cell, or the fallback bar when there is no cell or it has no picture.
HGrModel UiProgressBuildBar(const ProgressCell* cell, const float* rect, uint32_t value, int32_t maximum);
// Closes a model handle (if any) and forgets it.
void UiProgressCloseModel(HGrModel* model);

// The rectangle a look builds a draw request's bar in: the request's own,
// or its quarter turn for a tall bar (whose models are turned back once
// built, GrModelsRotateQuarter).
struct ProgressWorkRect {
    explicit ProgressWorkRect(const float* rect);
    bool tall;
    float rect[4];
};

// The answers every look gives alike: the seconds of a time message's
// argument (0 without one), and the measure of a bar one line high (the
// frame's font height plus 2) across the width offered.
float UiProgressSeconds(uintptr_t arg);
void UiProgressMeasureLine(HFrame frame, uintptr_t arg);
// A caption centred on the bar rectangle (moved down a pixel and widened
// by widen each side) in layer; its glyph models are appended to glyphs and
// its bounds {x0, y0, x1, y1} written to bounds.
void UiProgressAddCaption(HFrame frame, const char16_t* label, const float* rect, float widen, uint32_t effects,
                          uint32_t layer, std::vector<HGrModel>* glyphs, float* bounds);

// A bar's cross-fade between two of its cells: when the picture changes,
// the outgoing cell's bar (oldBar, owned here) fades out over the duration
// while the new one shows below it. A cell number of none means no picture.
struct ProgressCrossFade {
    ProgressCrossFade(float duration, uint32_t none)
        : duration(duration), none(none), previous(none), current(none) {}
    ProgressCrossFade(const ProgressCrossFade&) = delete;
    ProgressCrossFade& operator=(const ProgressCrossFade&) = delete;
    ~ProgressCrossFade() { UiProgressCloseModel(&oldBar); }

    // Makes next the current cell: the fade starts (and the frame gets time
    // messages) unless either cell is none or instant; layers 4 and 5 are
    // built again.
    void Switch(HFrame frame, uint32_t next, bool instant);
    // Runs the fade dt seconds on; true while it still runs (the old bar's
    // opacity changed), and its end builds layers 4 and 5 again.
    bool Step(HFrame frame, float dt);
    // The old bar's opacity, from 1 down to 0 over the fade.
    float OldOpacity() const { return 1 - UiProgressEase(left, duration); }

    const float duration;
    const uint32_t none;
    float left = 0;
    uint32_t previous;
    uint32_t current;
    HGrModel oldBar = nullptr;
};

// The direction-mark images, shared by use count (a release at 0 asserts).
void UiProgressAcquireMarks();
void UiProgressReleaseMarks();
HFrameImageList UiProgressMarkList();
// Direction marks of count (not 0) in the content layer (<= 9) over rect:
// marks s high (> 0), spacing >= 0; each model is appended to models when
// given. Returns how many marks were placed.
uint32_t UiProgressAddMarks(HFrame frame, uint32_t layer, const float* rect, int32_t count, float s, float spacing,
                            std::vector<HGrModel>* models);
// The marks' rectangles {x0, y0, x1, y1} for a cell of cellW x cellH, in
// placing order (the same checks as UiProgressAddMarks).
std::vector<float> UiProgressMarkRects(const float* rect, int32_t count, float s, float spacing, float cellW,
                                       float cellH);

// The styled bar (styles 0-3 pictures, 4 the fallback) and the tinted bar.
uint32_t UiCtlProgressStyledProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t UiCtlProgressTintedProc(const FrMsgRecord* record, uintptr_t arg, void* out);
