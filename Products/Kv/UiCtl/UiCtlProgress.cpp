// The game's looks of the progress bar (see UiCtlProgress.h).
//
// Invariants:
// - A bar's instance owns one handle of every model it lists per content
//   layer, of its old-bar and flash models (styled) and of its bar and
//   border models (tinted); each is closed when its layer is built again or
//   the bar is destroyed. The frame's layers hold their own handles.
// - Animations change only opacities and colours; the geometry is rebuilt
//   only for the layers an invalidation names (the styled bar rebuilds
//   layers 4 and 5 once more when its cross-fade ends).
// - The class data (the styled cells in one image list, the tinted cells'
//   materials and the shared mark images) live from class start-up to class
//   shut-down. A picture that cannot be loaded leaves its cell empty, and an
//   empty cell draws the fallback bar.
// Main event context's thread only.
#include "Products/Kv/UiCtl/UiCtlProgress.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"

namespace {

// A vertex is three position floats and two texture floats, so the vertex arrays below advance by
// 5 floats.
constexpr uint32_t kStripFormat = GR_FVF_POSITION | GR_FVF_TEX0;   // 0x101
constexpr uint32_t kStripLayer = 6;        // render layer of the strip bars
constexpr uint32_t kPictureFlags = 48;     // texture flags of the bar pictures
constexpr uint32_t kOpBlend = 7;
constexpr uint32_t kOpFlash = 4;
constexpr uint32_t kBorderFlags = 26;
constexpr uint32_t kSolidFlags = 992;
constexpr uint32_t kTintedLayerValue = 410;
constexpr uint32_t kMagenta = 0xFFFF00FFu;
constexpr uint32_t kDarkMagenta = 0xFF800080u;
constexpr uint32_t kCaptionColour = 0xFFF0F0F0u;
constexpr uint32_t kCaptionLayout = 21;    // centred both ways, one line
constexpr uint32_t kCaptionEffects = 64;
constexpr float kCrossFade = 0.3f;
constexpr float kColourFade = 0.5f;
constexpr float kFlashRise = 0.2f;
// Measured from the start of the flash, not from the end of the rise: the strength grows for 0.2 s
// and then falls for 1.0 s.
constexpr float kFlashEnd = 1.2f;
constexpr uint32_t kStyles = 4;            // pictured styles; 4 is the fallback
// Lies just above the real looks 0 and 1, which messages 74 and 75 select.
constexpr uint32_t kIdle = 2;              // flash look when no flash runs

constexpr uint32_t Bit(uint32_t layer) { return 1u << layer; }

void CloseModels(std::vector<HGrModel>* models)
{
    for (HGrModel& model : *models) UiProgressCloseModel(&model);
    models->clear();
}

// Clamps before rounding, so an opacity outside 0 to 1 cannot wrap round in the byte. An opacity
// of 0.5 gives 127.5 and becomes 128.
uint32_t ByteAlpha(float a) { return static_cast<uint32_t>(std::lround(std::clamp(a, 0.0f, 1.0f) * 255.0f)); }

// Content layer 9's and 8's nine-part pictures (32 x 32, insets 16) around
// the bar rectangle grown by 3 at x0 and y0, 4 at x1 and 2 at y1.
HGrModel AddStyledBorder(HFrame frame, const float* rect, uint32_t id, uint32_t op, uint32_t layer)
{
    const float grown[4] = {rect[0] - 3, rect[1] - 3, rect[2] + 4, rect[3] + 2};
    const float insets[4] = {16, 16, 16, 16};
    const uint32_t size[2] = {32, 32};
    HGrModel model = nullptr;
    FrAddTextureBorderEx(frame, grown, insets, UiCtlArtName(id).text, size, op, kBorderFlags, layer, &model);
    return model;
}

// Passes the model through so that building, adding and testing fit in one expression. A null
// model is not added, and the caller keeps its own handle to close.
HGrModel AddModel(HFrame frame, HGrModel model, uint32_t layer)
{
    if (model != nullptr) FrAddModels(frame, 1, &model, layer);
    return model;
}

// The mark images' shared state.
HFrameImageList g_markList = 0;
// The number of acquisitions still held; the list is made when it leaves 0 and closed when it
// returns to 0.
uint32_t g_markUses = 0;

// Styled bar --------------------------------------------------------------------------------------

ProgressCell g_styledCells[kStyles];
// Holds the pictures of all four styled cells, so it is closed only together with them.
HFrameImageList g_styledList = 0;

// The pictured bar. The base sends CTL_PROGRESS_MSG_DRAW with a mask of layers, and Build replaces
// the models of just those layers. Style changes and flashes record their state and invalidate
// layers, after which time messages change only the alpha of the models already there until an
// animation ends.
class Styled : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlProgressProc; }
    static void ClassStartup();
    static void ClassShutdown();
    ~Styled() override;
    // The bar handles its own opacity: FR_MSG_OPACITY stores it, and ApplyOpacities multiplies it
    // into every model's alpha.
    void OnAttach(const uintptr_t*) override { FrSetOwnAlpha(frame, 1); }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);

private:
    void Build(const CtlProgressDraw* draw);
    void SetStyle(uint32_t style);
    void Flash(uint32_t look);
    void Time(float dt);
    void ApplyOpacities();

    // Holds the models that show at the bar's plain opacity. The old bar and the flash are kept
    // apart because their alpha has a factor of its own.
    std::vector<HGrModel> m_layers[FR_LAYER_COUNT];
    float m_opacity = 1;
    // Style 4 serves as the cross-fade's none value, so a change to or from the fallback bar
    // happens at once, without a fade.
    ProgressCrossFade m_fade{kCrossFade, kStyles};
    float m_flashClock = 0;
    HGrModel m_flash = nullptr;
    float m_flashStrength = 0;
    uint32_t m_flashLook = kIdle;
    // The style asked for last. It starts at 4, so asking for the fallback on a new bar does
    // nothing.
    uint32_t m_requested = kStyles;
};

void Styled::ClassStartup()
{
    ED_ASSERT_MSG(g_styledList == 0, "UiCtlProgressStyledProc: class start-up with cells present");
    const uint32_t cellSize[2] = {256, 16};
    g_styledList = FrImageListCreateEx(IMG_FORMAT_ARGB_8888, kOpBlend, 0, cellSize);
    for (uint32_t i = 0; i < kStyles; ++i) {
        ProgressCell& cell = g_styledCells[i];
        cell = ProgressCell{};
        cell.width = 256;
        cell.height = 16;
        // Columns 180 to 186 of the picture are the edge between the filled and the empty part;
        // UiProgressStripGeometry puts this band at the value's position.
        cell.edgeStart = 180;
        cell.edgeEnd = 186;
        const HGrTexture texture = GrTextureLoad(UiCtlArtName(UI_PROGRESS_STYLED_0 + i).text, kPictureFlags);
        if (texture == nullptr || g_styledList == 0) {
            LogMsg(LOG_LEVEL_WARNING, "UiCtlProgress: picture of style %u missing; the style draws the fallback bar", i);
            if (texture != nullptr) HandleClose(texture);
            // The cell keeps its sizes but no picture, and UiProgressBuildBar takes a missing
            // picture as the sign to draw the solid bar.
            continue;
        }
        UiProgressFillCell(&cell, g_styledList, texture);
        HandleClose(texture);
    }
}

void Styled::ClassShutdown() { UiProgressCloseCells(g_styledCells, kStyles, &g_styledList); }

Styled::~Styled()
{
    UiProgressCloseModel(&m_flash);
    for (auto& list : m_layers) CloseModels(&list);
}

// Must run whenever models are replaced, since a new model does not yet carry the bar's opacity.
// Factors multiply: a bar at 0.5 with an old bar at 0.5 gives 0.25, or alpha 64.
void Styled::ApplyOpacities()
{
    if (m_fade.oldBar != nullptr) GrModelSetAlpha(m_fade.oldBar, ByteAlpha(m_fade.OldOpacity() * m_opacity));
    if (m_flash != nullptr) GrModelSetAlpha(m_flash, ByteAlpha(m_flashStrength * m_opacity));
    for (auto& list : m_layers)
        for (HGrModel model : list) GrModelSetAlpha(model, ByteAlpha(m_opacity));
}

void Styled::Build(const CtlProgressDraw* draw)
{
    ED_ASSERT_MSG(draw != nullptr, "UiCtlProgressStyledProc: no draw request");
    const uint32_t mask = draw->layers;
    // Only the layers named in the mask give up their models; the others stay on screen and must
    // keep their handles for later alpha changes.
    for (uint32_t layer = 0; layer < FR_LAYER_COUNT; ++layer)
        if ((mask & Bit(layer)) != 0) CloseModels(&m_layers[layer]);
    // A tall bar is laid out as a lying one in turned coordinates, and its finished models are
    // rotated into place at the end. This way the geometry code handles only one direction.
    const ProgressWorkRect w(draw->rect);
    const bool tall = w.tall;
    const float* const work = w.rect;
    const auto maximum = static_cast<int32_t>(draw->maximum);
    std::vector<HGrModel> turned;
    // Style 4 has no cell and yields null, which leads to the solid fallback bar.
    auto cellOf = [](uint32_t style) { return style < kStyles ? &g_styledCells[style] : nullptr; };
    if ((mask & Bit(4)) != 0) {
        if (HGrModel bar = AddModel(frame, UiProgressBuildBar(cellOf(m_fade.current), work, draw->value, maximum), 4)) {
            m_layers[4].push_back(bar);
            turned.push_back(bar);
        }
    }
    if ((mask & Bit(5)) != 0) {
        UiProgressCloseModel(&m_fade.oldBar);
        // Once the fade has run out, layer 5 is built without an old bar; this is how the rebuild
        // requested by the last fade step removes it.
        if (m_fade.left > 0) {
            m_fade.oldBar = AddModel(frame, UiProgressBuildBar(cellOf(m_fade.previous), work, draw->value, maximum), 5);
            if (m_fade.oldBar != nullptr) turned.push_back(m_fade.oldBar);
        }
    }
    // The caption appears only on a lying bar whose height is at least 0.85 of the font height: a
    // font height of 20 needs a bar of 17. It is placed in the drawn rectangle and is never
    // rotated.
    if ((mask & Bit(6)) != 0 && draw->label != nullptr && !tall &&
        draw->rect[3] - draw->rect[1] >= 0.85f * FrGetFontHeight(frame)) {
        float bounds[4] = {};
        UiProgressAddCaption(frame, draw->label, draw->rect, 0, kCaptionEffects, 6, &m_layers[6], bounds);
    }
    if ((mask & Bit(8)) != 0) {
        if (HGrModel border = AddStyledBorder(frame, work, UI_PROGRESS_STYLED_BORDER, kOpBlend, 8))
            m_layers[8].push_back(border);
        // Layer 8 was emptied at the top for this mask, so the last entry can only be the border
        // just added.
        if (tall && !m_layers[8].empty()) turned.push_back(m_layers[8].back());
    }
    if ((mask & Bit(9)) != 0) {
        UiProgressCloseModel(&m_flash);
        // With no flash running the layer is left empty, which is how a finished flash disappears.
        if (m_flashLook != kIdle) {
            const uint32_t id = m_flashLook == 0 ? UI_PROGRESS_STYLED_FLASH_0 : UI_PROGRESS_STYLED_FLASH_1;
            m_flash = AddStyledBorder(frame, work, id, kOpFlash, 9);
            if (m_flash != nullptr) turned.push_back(m_flash);
        }
    }
    if (tall) GrModelsRotateQuarter(static_cast<uint32_t>(turned.size()), turned.data());
    ApplyOpacities();
}

void Styled::SetStyle(uint32_t style)
{
    ED_ASSERT_MSG(style <= kStyles, "UiCtlProgressStyledProc: style above 4");
    // Compares with the last request, so repeating a style during its fade does not start the fade
    // again.
    if (style == m_requested) return;
    m_requested = style;
    m_fade.Switch(frame, style < kStyles ? style : kStyles, false);
}

// A new flash replaces a running one and starts from strength 0. Layer 9 has to be built again
// because the two looks use different pictures.
void Styled::Flash(uint32_t look)
{
    m_flashLook = look;
    m_flashClock = 0;
    m_flashStrength = 0;
    FrRegisterMsg(frame, FR_MSG_TIME);
    FrInvalidateLayers(frame, Bit(9));
}

void Styled::Time(float dt)
{
    // Step returns false on the step that ends the fade. No alpha is needed then, because the
    // layers it invalidates are built again and Build applies the opacities.
    bool due = m_fade.Step(frame, dt);
    if (m_flashLook != kIdle) {
        m_flashClock += dt;
        if (m_flashClock < kFlashRise) {
            // The ease takes the time left, so the strength climbs from 0 to 1 over the rise: at
            // 0.1 s it is 0.5.
            m_flashStrength = UiProgressEase(kFlashRise - m_flashClock, kFlashRise);
            due = true;
        } else if (m_flashClock >= kFlashEnd) {
            // The look goes back to idle before layer 9 is invalidated, so the next Build closes
            // the flash model and adds no new one.
            m_flashLook = kIdle;
            m_flashStrength = 0;
            FrInvalidateLayers(frame, Bit(9));
        } else {
            // Here the time already spent is passed as the time left, which turns the curve round:
            // strength 1 at 0.2 s, 0.5 at 0.7 s and towards 0 at 1.2 s.
            m_flashStrength = UiProgressEase(m_flashClock - kFlashRise, kFlashEnd - kFlashRise);
            due = true;
        }
    }
    if (due) ApplyOpacities();
}

bool Styled::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case FR_MSG_INSETS:
        UiCtlArtInsets(out, 4, 2, 4, 2, "UiCtlProgressStyledProc");
        return true;
    case FR_MSG_OPACITY:
        // Without an argument the stored opacity stays and is simply applied again.
        if (arg != 0) m_opacity = *reinterpret_cast<const float*>(arg);
        ApplyOpacities();
        return true;
    case FR_MSG_MEASURE:
        UiProgressMeasureLine(frame, arg);
        return true;
    case FR_MSG_TIME:
        Time(UiProgressSeconds(arg));
        return false;   // the base runs its rate animation
    case CTL_PROGRESS_MSG_DRAW:
        Build(reinterpret_cast<const CtlProgressDraw*>(arg));
        return true;
    case CTL_PROGRESS_MSG_REDRAW: {
        uint32_t layers = 0;
        // Bits 0 and 1 stand for the bar and bit 2 for the caption. An argument of 5 therefore
        // invalidates layers 4, 5 and 6, a mask of 0x70.
        if ((arg & 0x3) != 0) layers |= Bit(4) | Bit(5);
        if ((arg & 0x4) != 0) layers |= Bit(6);
        if (layers != 0) FrInvalidateLayers(frame, layers);
        return true;
    }
    case UI_PROGRESS_MSG_74:
    case UI_PROGRESS_MSG_75:
        // Message 74 becomes look 0 and message 75 look 1.
        Flash(record->message - UI_PROGRESS_MSG_74);
        return true;
    case UI_PROGRESS_MSG_76:
        SetStyle(static_cast<uint32_t>(arg));
        return true;
    default:
        return false;
    }
}

// Tinted bar --------------------------------------------------------------------------------------

ProgressCell g_tintedBar, g_tintedOverlay;

void MakeTintedCell(ProgressCell* cell, uint32_t id)
{
    *cell = ProgressCell{};
    cell->width = 16;
    cell->height = 16;
    // The edge's end lies before its start here, so the band has width -1; UiProgressStripGeometry
    // sorts the two ends to cope with that.
    cell->edgeStart = 6;
    cell->edgeEnd = 5;
    const HGrTexture texture = GrTextureLoad(UiCtlArtName(id).text, kPictureFlags);
    if (texture == nullptr) {
        LogMsg(LOG_LEVEL_WARNING, "UiCtlProgress: tinted bar picture %u missing; the bar draws the fallback", id);
        return;
    }
    const uint32_t op = kOpBlend, value = kTintedLayerValue;
    // This cell gets a material made straight from its own texture instead of a cell of an image
    // list, so ClassShutdown closes only the picture.
    cell->picture = GrMaterialCreate(1, &texture, &op, &value, nullptr, nullptr, 0, 0);
    HandleClose(texture);
}

// The bar whose colours come from messages. Border and bar each have a colour fade that recolours
// the existing model on time messages, so a new colour needs no rebuild. The overlay and the marks
// keep their own colours.
class Tinted : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlProgressProc; }
    static void ClassStartup();
    static void ClassShutdown();
    ~Tinted() override;
    // Time is registered for the bar's whole life, so SetColour only has to set a fade's values
    // and need not register anything.
    void OnAttach(const uintptr_t*) override { FrRegisterMsg(frame, FR_MSG_TIME); }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);

private:
    struct Fade {
        // Seconds still to go, counting down from 0.5. At 0 Shown gives the target colour, which
        // is also the resting state.
        float left = 0;
        uint32_t start = 0xFFFFFFFFu;
        uint32_t target = 0xFFFFFFFFu;
        uint32_t Shown() const { return UiProgressBlendColour(left, start, target); }
    };
    void Build(const CtlProgressDraw* draw);
    static void SetColour(Fade* fade, HGrModel model, uintptr_t arg);

    // A signed count: its sign picks the side of the centre and the image, and 0 draws no marks.
    int32_t m_marks = 0;
    HGrModel m_border = nullptr;
    Fade m_borderFade;
    // This handle is kept after the build so that SetColour and the time message can recolour the
    // bar in place.
    HGrModel m_bar = nullptr;
    Fade m_barFade;
};

void Tinted::ClassStartup()
{
    ED_ASSERT_MSG(g_tintedBar.picture == nullptr && g_tintedOverlay.picture == nullptr,
                  "UiCtlProgressTintedProc: class start-up with cells present");
    MakeTintedCell(&g_tintedBar, UI_PROGRESS_TINTED_BAR);
    MakeTintedCell(&g_tintedOverlay, UI_PROGRESS_TINTED_OVERLAY);
    UiProgressAcquireMarks();
}

void Tinted::ClassShutdown()
{
    for (ProgressCell* cell : {&g_tintedBar, &g_tintedOverlay}) {
        if (cell->picture != nullptr) HandleClose(cell->picture);
        *cell = ProgressCell{};
    }
    UiProgressReleaseMarks();
}

Tinted::~Tinted()
{
    UiProgressCloseModel(&m_bar);
    UiProgressCloseModel(&m_border);
}

void Tinted::Build(const CtlProgressDraw* draw)
{
    ED_ASSERT_MSG(draw != nullptr, "UiCtlProgressTintedProc: no draw request");
    const uint32_t mask = draw->layers;
    const ProgressWorkRect w(draw->rect);
    const bool tall = w.tall;
    const float* const work = w.rect;
    const auto maximum = static_cast<int32_t>(draw->maximum);
    std::vector<HGrModel> turned;   // the models built here not kept by the bar (closed at the end)
    // The bar and border built in this call. They must be rotated like the others but not closed
    // at the end, since the members still own them.
    std::vector<HGrModel> kept;
    if ((mask & Bit(4)) != 0) {
        UiProgressCloseModel(&m_bar);
        m_bar = UiProgressBuildBar(&g_tintedBar, work, draw->value, maximum);
        if (m_bar != nullptr) {
            // A rebuild can fall in the middle of a fade, so the new model takes the colour shown
            // at this moment rather than the target.
            GrModelSetColor(m_bar, m_barFade.Shown());
            FrAddModels(frame, 1, &m_bar, 4);
            kept.push_back(m_bar);
        }
    }
    if ((mask & Bit(5)) != 0) {
        if (HGrModel overlay = AddModel(frame, UiProgressBuildBar(&g_tintedOverlay, work, draw->value, maximum), 5))
            turned.push_back(overlay);
    }
    if ((mask & Bit(6)) != 0 && m_marks != 0)
        UiProgressAddMarks(frame, 6, work, m_marks, FrGetFontHeight(frame), 0, &turned);
    if ((mask & Bit(8)) != 0) {
        UiProgressCloseModel(&m_border);
        const float grown[4] = {work[0] - 3, work[1] - 3, work[2] + 3, work[3] + 3};
        const uint32_t size[2] = {16, 16};
        FrAddTextureBorder(frame, grown, UiCtlArtName(UI_PROGRESS_TINTED_BORDER).text, size, kOpBlend, kBorderFlags, 8,
                           &m_border);
        if (m_border != nullptr) {
            GrModelSetColor(m_border, m_borderFade.Shown());
            kept.push_back(m_border);
        }
    }
    if (tall) {
        GrModelsRotateQuarter(static_cast<uint32_t>(turned.size()), turned.data());
        GrModelsRotateQuarter(static_cast<uint32_t>(kept.size()), kept.data());
    }
    // Comes after the rotation, which still needs these handles; the frame's layers keep the
    // models alive.
    CloseModels(&turned);
}

void Tinted::SetColour(Fade* fade, HGrModel model, uintptr_t arg)
{
    ED_ASSERT_MSG(arg != 0, "UiCtlProgressTintedProc: no colour");
    if (arg == 0) return;
    // The colour shown now has to be worked out before target and left change. A new colour in the
    // middle of a fade then starts from what is on screen, without a jump.
    fade->start = fade->Shown();
    fade->target = *reinterpret_cast<const uint32_t*>(arg);
    fade->left = kColourFade;
    if (model != nullptr) GrModelSetColor(model, fade->Shown());
}

bool Tinted::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case FR_MSG_INSETS:
        UiCtlArtInsets(out, 2, 2, 2, 2, "UiCtlProgressTintedProc");
        return true;
    case FR_MSG_MEASURE:
        UiProgressMeasureLine(frame, arg);
        return true;
    case FR_MSG_TIME: {
        const float dt = UiProgressSeconds(arg);
        for (auto [fade, model] : {std::pair{&m_borderFade, m_border}, std::pair{&m_barFade, m_bar}}) {
            if (fade->left <= 0) continue;
            // Stopping exactly at 0 makes the last step set the target colour itself; from the
            // next message on the fade is skipped.
            fade->left = std::max(0.0f, fade->left - dt);
            if (model != nullptr) GrModelSetColor(model, fade->Shown());
        }
        return false;   // the base runs its rate animation
    }
    case CTL_PROGRESS_MSG_DRAW:
        Build(reinterpret_cast<const CtlProgressDraw*>(arg));
        return true;
    case CTL_PROGRESS_MSG_REDRAW:
        // The caption bit is ignored, because this bar draws no caption.
        if ((arg & 0x3) != 0) FrInvalidateLayers(frame, Bit(4) | Bit(5));
        return true;
    case UI_PROGRESS_MSG_74:
        SetColour(&m_borderFade, m_border, arg);
        return true;
    case UI_PROGRESS_MSG_75:
        SetColour(&m_barFade, m_bar, arg);
        return true;
    case UI_PROGRESS_MSG_76:
        // The argument is read as a signed number, and an unchanged count costs no rebuild.
        if (static_cast<int32_t>(arg) != m_marks) {
            m_marks = static_cast<int32_t>(arg);
            FrInvalidateLayers(frame, Bit(6));
        }
        return true;
    default:
        return false;
    }
}

} // namespace

// Shared pieces ----------------------------------------------------------------------------------

float UiProgressEase(float t, float d)
{
    // A duration of 0 or less counts as finished and also avoids the division by zero.
    if (d <= 0) return 1;
    // Here t is the time left, from d down to 0, and the result runs from 0 to 1 with a gentle
    // start and end. For t = 0.1 and d = 0.3, b is 2/3 and the result about 0.74. The value has no
    // meaning for t above d.
    const float b = 1 - t / d;
    return std::clamp(3 * b * b - 2 * b * b * b, 0.0f, 1.0f);
}

uint32_t UiProgressBlendColour(float t, uint32_t start, uint32_t target)
{
    // The time left is measured against the fixed colour fade of 0.5 s. All four bytes are blended
    // separately, alpha included, and rounded down: from 0 to 255 with 0.25 s left gives 127.
    const float e = UiProgressEase(t, kColourFade);
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        const float a = static_cast<float>((start >> shift) & 0xFF), b = static_cast<float>((target >> shift) & 0xFF);
        const auto byte = static_cast<uint32_t>(std::clamp(std::floor(a + (b - a) * e), 0.0f, 255.0f));
        out |= byte << shift;
    }
    return out;
}

float UiProgressFraction(uint32_t value, int32_t maximum)
{
    // A maximum of 0 shows an empty bar instead of dividing by zero; a value above a positive
    // maximum shows a full one.
    if (maximum == 0) return 0;
    return std::clamp(static_cast<float>(value) / static_cast<float>(maximum), 0.0f, 1.0f);
}

// Slides the cell's picture along the bar until its edge band sits at the value, crops it to the
// bar and fills what is left at the ends. With x from 0 to 200, half full, and a styled cell, the
// edge starts at 97, the picture covers -83 to 173 and is cropped to 0 to 173, and a further strip
// fills 173 to 200. This makes 6 vertices and 12 indices.
uint32_t UiProgressStripGeometry(const float* rect, const ProgressCell& cell, uint32_t value, int32_t maximum,
                                 float* vertices, uint16_t* indices, uint32_t* indexCount)
{
    const float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    const float f = UiProgressFraction(value, maximum);
    const auto d = static_cast<float>(cell.edgeEnd - cell.edgeStart);
    // The edge travels over the bar's length less its own width, so it starts at x0 for an empty
    // bar and ends at x1 for a full one. The position is rounded to a whole unit.
    const float g = std::floor(x0 + f * (x1 - x0 - d) + 0.5f);
    const float lo = std::min(g, g + d), hi = std::max(g, g + d);
    const float width = static_cast<float>(cell.width);
    const float p0 = lo - static_cast<float>(cell.edgeStart);
    const float p1 = hi + width - static_cast<float>(cell.edgeEnd);
    const float l = std::max(x0, p0), r = std::min(x1, p1);
    // Texture coordinates move by the share of the picture cut off at each end, so cropping does
    // not squeeze what remains visible.
    const float sL = cell.s0 + (cell.s1 - cell.s0) * (l - p0) / width;
    const float sR = cell.s1 - (cell.s1 - cell.s0) * (p1 - r) / width;
    uint32_t n = 0;
    auto pair = [&](float x, float s) {
        // A pair is one vertical cut through the bar, the vertex at y1 first with t0 and the one
        // at y0 second with t1. The triangle indices below depend on this order.
        const float v[10] = {x, y1, 0, s, cell.t0, x, y0, 0, s, cell.t1};
        std::copy(v, v + 10, vertices + n * 5);
        n += 2;
    };
    // Where the picture does not reach an end of the bar, an extra pair with the same texture
    // coordinate stretches the picture's outermost column to that end.
    if (p0 > x0) pair(x0, cell.s0);
    pair(l, sL);
    pair(r, sR);
    if (p1 < x1) pair(x1, cell.s1);
    uint32_t k = 0;
    // Neighbouring pairs share an edge, so four vertices starting at 2q form a quad: 4 vertices
    // give one, 6 give two and 8 give three.
    for (uint32_t q = 0; 2 * q + 3 < n; ++q) {
        const auto a = static_cast<uint16_t>(2 * q), b = static_cast<uint16_t>(a + 1), c = static_cast<uint16_t>(a + 2),
                   e = static_cast<uint16_t>(a + 3);
        const uint16_t tri[6] = {a, c, b, c, e, b};
        std::copy(tri, tri + 6, indices + k);
        k += 6;
    }
    *indexCount = k;
    return n;
}

HGrModel UiProgressBuildStripBar(const float* rect, const ProgressCell& cell, uint32_t value, int32_t maximum)
{
    // Large enough for the longest strip: four pairs make 8 vertices of 5 floats, and three quads
    // make 18 indices.
    float vertices[8 * 5];
    uint16_t indices[18];
    uint32_t indexCount = 0;
    const uint32_t count = UiProgressStripGeometry(rect, cell, value, maximum, vertices, indices, &indexCount);
    const HGrGeoset geoset = GrGeosetCreate(count, kStripFormat, vertices, indexCount, indices, 0);
    if (geoset == nullptr) return nullptr;
    HGrMaterial material = cell.picture;
    const HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    // The geoset was made here and is closed whether or not the model exists. The material belongs
    // to the cell and is left alone.
    HandleClose(geoset);
    if (model == nullptr) {
        LogMsg(LOG_LEVEL_WARNING, "UiCtlProgress: the engine made no bar model");
        return nullptr;
    }
    // The identity is loaded first so that the model starts unturned; GrModelsRotateQuarter
    // follows the same load and set steps with its own matrix.
    GrTransIdentity(GR_STACK_MODEL);
    GrModelSetTransform(model, 0);
    GrModelSetLayer(model, kStripLayer);
    return model;
}

// The fallback without a picture: one quad for the filled part and a darker one for the rest. For
// x from 0 to 200 and a value of 25 out of 100 they meet at 50. At an empty or full bar one quad
// has no width but is still made.
HGrModel UiProgressBuildSolidBar(const float* rect, uint32_t value, int32_t maximum)
{
    const float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    const float xf = x0 + (x1 - x0) * UiProgressFraction(value, maximum);
    static constexpr uint16_t kQuad[6] = {0, 2, 1, 2, 3, 1};
    HGrGeoset geosets[2] = {};
    HGrMaterial materials[2] = {};
    const float spans[2][2] = {{x0, xf}, {xf, x1}};
    const uint32_t colours[2] = {kMagenta, kDarkMagenta};
    for (uint32_t i = 0; i < 2; ++i) {
        const float a = spans[i][0], b = spans[i][1];
        const float v[20] = {a, y1, 0, 0, 0, a, y0, 0, 0, 0, b, y1, 0, 0, 0, b, y0, 0, 0, 0};
        geosets[i] = GrGeosetCreate(4, kStripFormat, v, 6, kQuad, 0);
        materials[i] = GrBuildSolidMaterialEx(&colours[i], kSolidFlags, 0);
    }
    HGrModel model = nullptr;
    // The model needs both quads and both materials. If one is missing no model is made, and the
    // loop below closes whatever was created.
    if (geosets[0] != nullptr && geosets[1] != nullptr && materials[0] != nullptr && materials[1] != nullptr)
        model = GrModelCreate(2, geosets, materials, nullptr, nullptr);
    for (uint32_t i = 0; i < 2; ++i) {
        if (geosets[i] != nullptr) HandleClose(geosets[i]);
        if (materials[i] != nullptr) HandleClose(materials[i]);
    }
    if (model == nullptr) return nullptr;
    GrTransIdentity(GR_STACK_MODEL);
    GrModelSetTransform(model, 0);
    return model;
}

// A square counts as lying, because the comparison is strict.
bool RectIsTall(const float* rect) { return rect[2] - rect[0] < rect[3] - rect[1]; }

void RectRotateQuarter(const float* rect, float* out)
{
    // Maps a tall rectangle to the lying one that GrModelsRotateQuarter turns back: (10, 0, 30,
    // 200) becomes (0, -30, 200, -10), which is 200 wide and 20 high. The temporary array allows
    // out to be the same array as rect.
    const float turned[4] = {rect[1], -rect[2], rect[3], -rect[0]};
    std::copy(turned, turned + 4, out);
}

void GrModelsRotateQuarter(uint32_t count, const HGrModel* models)
{
    GrMatrix turn = {};
    // Sends a point (x, y) to (-y, x), the reverse of RectRotateQuarter: the corner (200, -10) of
    // the lying rectangle returns to (10, 200).
    turn.m[0][1] = -1.0f;
    turn.m[1][0] = 1.0f;
    turn.m[2][2] = 1.0f;
    for (uint32_t i = 0; i < count; ++i) {
        GrTransLoad(GR_STACK_MODEL, &turn);
        GrModelSetTransform(models[i], 0);
    }
}

void UiProgressCloseCells(ProgressCell* cells, size_t count, HFrameImageList* list)
{
    // The pictures are closed before the list they may come from, and every cell is reset so that
    // a later class start-up finds them empty.
    for (size_t i = 0; i < count; ++i) {
        if (cells[i].picture != nullptr) HandleClose(cells[i].picture);
        cells[i] = ProgressCell{};
    }
    if (*list != 0) HandleClose(*list);
    *list = 0;
}

void UiProgressFillCell(ProgressCell* cell, HFrameImageList list, HGrTexture texture)
{
    const uint32_t slot = FrImageListAllocCell(list);
    const uint32_t origin[2] = {0, 0};
    FrImageListBlit(list, slot, texture, origin, 0, 0);
    float size[2] = {}, start[2] = {};
    // The cell remembers the corners of its own area within the list as texture coordinates, which
    // the strip geometry uses as its limits.
    cell->picture = FrImageListGetCell(list, slot, size, start);
    cell->s0 = start[0];
    cell->t0 = start[1];
    cell->s1 = start[0] + size[0];
    cell->t1 = start[1] + size[1];
}

HGrModel UiProgressBuildBar(const ProgressCell* cell, const float* rect, uint32_t value, int32_t maximum)
{
    if (cell == nullptr || cell->picture == nullptr) return UiProgressBuildSolidBar(rect, value, maximum);
    return UiProgressBuildStripBar(rect, *cell, value, maximum);
}

void UiProgressCloseModel(HGrModel* model)
{
    // Setting the handle to null afterwards makes a second call do nothing, so rebuild and
    // destruction can both use this.
    if (*model != nullptr) HandleClose(*model);
    *model = nullptr;
}

ProgressWorkRect::ProgressWorkRect(const float* drawn)
    : tall(RectIsTall(drawn)), rect{drawn[0], drawn[1], drawn[2], drawn[3]}
{
    if (tall) RectRotateQuarter(drawn, rect);
}

// A time message without an argument counts as 0 seconds and leaves the animations where they are.
float UiProgressSeconds(uintptr_t arg) { return arg != 0 ? *reinterpret_cast<const float*>(arg) : 0.0f; }

void UiProgressMeasureLine(HFrame frame, uintptr_t arg)
{
    const auto* const msg = reinterpret_cast<const FrMeasureMsg*>(arg);
    // Takes the offered width whole and asks for the height of one text line plus 2.
    msg->size[0] = msg->width;
    msg->size[1] = FrGetFontHeight(frame) + 2;
}

void UiProgressAddCaption(HFrame frame, const char16_t* label, const float* rect, float widen, uint32_t effects,
                          uint32_t layer, std::vector<HGrModel>* glyphs, float* bounds)
{
    // The text rectangle is moved by 1 towards smaller y and widened equally at both ends, which
    // keeps the text centred in x.
    const float moved[4] = {rect[0] - widen, rect[1] - 1, rect[2] + widen, rect[3] - 1};
    FrTextInfo info = {};
    info.flags = FR_TEXTINFO_RECT;
    info.rect = bounds;
    TArray<HGrModel> models;
    FrAddText(frame, label, -1, moved, kCaptionLayout, -1, effects, kCaptionColour, &info, &models, layer);
    // The glyph models are handed to the caller, who must close them. The bounds array receives
    // the text's rectangle and needs room for four floats.
    for (uint32_t i = 0; i < models.Count(); ++i) glyphs->push_back(models[i]);
}

void ProgressCrossFade::Switch(HFrame frame, uint32_t next, bool instant)
{
    // A switch in the middle of a fade starts again from the style that was fading in; the older
    // one is dropped.
    previous = current;
    current = next;
    if (previous == none || current == none || instant) {
        left = 0;
    } else {
        left = duration;
        FrRegisterMsg(frame, FR_MSG_TIME);
    }
    // Both layers are needed even without a fade: layer 4 for the new bar, and layer 5 to remove
    // an old one.
    FrInvalidateLayers(frame, Bit(4) | Bit(5));
}

// Returns true while the caller still has to apply opacities. On the last step it asks for a
// rebuild instead, and since left is 0 by then the old bar is not made again.
bool ProgressCrossFade::Step(HFrame frame, float dt)
{
    if (left <= 0) return false;
    left = std::max(0.0f, left - dt);
    if (left > 0) return true;
    FrInvalidateLayers(frame, Bit(4) | Bit(5));
    return false;
}

void UiProgressAcquireMarks()
{
    // Each bar class takes its own share, and only the first one loads the images; every call
    // needs one matching release.
    if (g_markUses++ == 0) UiCtlArtMakeList(&g_markList, UI_PROGRESS_MARKS, 10, 16, 32, 16, 2, "UiCtlProgress marks");
}

void UiProgressReleaseMarks()
{
    ED_ASSERT_MSG(g_markUses > 0, "UiCtlProgress: mark images released more often than acquired");
    if (g_markUses == 0) return;
    if (--g_markUses == 0) UiCtlArtCloseList(&g_markList);
}

HFrameImageList UiProgressMarkList() { return g_markList; }

// Lays the marks in a row away from the centre, to the right for a positive count and to the left
// for a negative one. For x from 0 to 200, count 3, height 16, spacing 0 and a 10 x 16 cell, the
// marks start at 115, 125 and 135; for -3 they start at 75, 65 and 55.
std::vector<float> UiProgressMarkRects(const float* rect, int32_t count, float s, float spacing, float cellW,
                                       float cellH)
{
    ED_ASSERT_MSG(count != 0, "UiProgressAddMarks: a mark count of 0");
    ED_ASSERT_MSG(s > 0, "UiProgressAddMarks: a mark height not above 0");
    ED_ASSERT_MSG(spacing >= 0, "UiProgressAddMarks: a negative spacing");
    ED_ASSERT_MSG(rect[0] <= rect[2] && rect[1] <= rect[3], "UiProgressAddMarks: an inverted rectangle");
    std::vector<float> out;
    const float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    const float w = cellW / cellH * s;
    // The negation is done on the unsigned value, so even the smallest 32-bit count cannot
    // overflow.
    const uint32_t n = count < 0 ? 0u - static_cast<uint32_t>(count) : static_cast<uint32_t>(count);
    // One mark width more than the row needs, which leaves that much free between the last mark
    // and the bar's end.
    const float total = static_cast<float>(n + 1) * w;
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    // The gap between the left and right rows holds one mark width on either side of the spacing,
    // or three widths when no spacing is given.
    const float gap = spacing > 0 ? spacing + 2 * w : 3 * w;
    if (count > 0) {
        // The row moves towards the centre when it would come too close to the end: for x from 0
        // to 60 and three marks 10 wide it starts at 20 instead of 45. If the rectangle is
        // narrower than the total, the start falls before x0 and no mark is placed at all.
        const float first = std::min(cx + gap / 2, x1 - total);
        for (uint32_t i = 0; i < n; ++i) {
            const float a = first + static_cast<float>(i) * w;
            if (a < x0 || a + w > x1) break;
            out.insert(out.end(), {a, cy - s / 2, a + w, cy + s / 2});
        }
    } else {
        const float last = std::max(cx - gap / 2, x0 + total);
        for (uint32_t i = 0; i < n; ++i) {
            const float b = last - static_cast<float>(i) * w;
            if (b - w < x0 || b > x1) break;
            out.insert(out.end(), {b - w, cy - s / 2, b, cy + s / 2});
        }
    }
    return out;
}

uint32_t UiProgressAddMarks(HFrame frame, uint32_t layer, const float* rect, int32_t count, float s, float spacing,
                            std::vector<HGrModel>* models)
{
    ED_ASSERT_MSG(layer <= 9, "UiProgressAddMarks: a layer above 9");
    const HFrameImageList list = g_markList;
    ED_ASSERT_MSG(list != 0, "UiProgressAddMarks: the mark images are not acquired");
    float cell[2] = {10, 16};
    FrImageListGetCellSize(list, cell);
    const std::vector<float> rects = UiProgressMarkRects(rect, count, s, spacing, cell[0], cell[1]);
    const uint32_t placed = static_cast<uint32_t>(rects.size() / 4);
    for (uint32_t i = 0; i < placed; ++i) {
        HGrModel model = nullptr;
        // Marks to the right use image 1 of the list and marks to the left image 0.
        FrAddImageListItem(frame, &rects[4 * i], list, count > 0 ? 1 : 0, layer, &model);
        if (model == nullptr) continue;
        // With a list given, the caller takes over the handles and must close them; without one
        // they are closed here, after the frame's layer has taken the mark.
        if (models != nullptr)
            models->push_back(model);
        else
            HandleClose(model);
    }
    // Counts the rectangles laid out, including those for which no model came back.
    return placed;
}

uint32_t UiCtlProgressStyledProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Styled>::Proc(record, arg, out);
}

uint32_t UiCtlProgressTintedProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Tinted>::Proc(record, arg, out);
}
