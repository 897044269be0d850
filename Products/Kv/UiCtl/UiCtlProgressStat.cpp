// The thin bar and the stat bar (see UiCtlProgressStat.h).
//
// Invariants:
// - The thin bar's class owns one white unit quad (geoset and material);
//   each bar owns two models of it (backing and fill) for its whole life and never rebuilds their
//   geometry: layout moves and scales them, colours recolour them.
// - A stat bar owns only its old-bar model (the cross-fade's outgoing
//   picture); every other model it builds is handed to the frame's layer and
//   its own handle closed before the build returns.
// - The stat bar's class data (eighteen cells in one image list, the shared
//   mark images) live from class start-up to class shut-down; a picture that
//   cannot be loaded leaves its cell empty, and an empty cell draws the
//   fallback bar.
// Main event context's thread only.
#include "Products/Kv/UiCtl/UiCtlProgressStat.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/Text/ConstColor.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"

namespace {
namespace progress_stat {

// The layer number must be below 32, the width of the mask. Draw requests and FrInvalidateLayers
// both use this form.
constexpr uint32_t Bit(uint32_t layer) { return 1u << layer; }

// Clamps before rounding, so a value outside 0 to 255 cannot spill into a neighbouring colour byte
// when the result is shifted. Halves round up: 127.5 gives 128.
uint32_t NearestByte(float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 255.0f))); }

// Thin bar ------------------------------------------------------------------------------------------

constexpr uint32_t kQuadFormat = GR_FVF_POSITION | GR_FVF_TEX0;
constexpr uint32_t kQuadOp = 7;
constexpr uint32_t kQuadTextureValue = 26;
constexpr uint32_t kQuadLayer = 6;
constexpr float kSmoothing = 0.5f;
// Layout takes the larger of this and the rounded fill, so the fill model's width stays above 0
// even when the inner width comes out negative.
constexpr float kLeastFill = 0.001f;   // pixel units of fill at value 0

// The shared quad: one geoset and one material that every thin bar's two
// models draw (a bar's models are made from them, never rebuilt).
HGrGeoset g_thinGeoset = nullptr;
HGrMaterial g_thinMaterial = nullptr;
// Kept apart from the handles because they may be null after a failed start-up, and shut-down must
// still be able to tell that start-up ran.
bool g_thinStarted = false;   // between class start-up and shut-down (the quad may have failed)

class Thin : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlProgressProc; }
    static void ClassStartup();
    static void ClassShutdown();
    ~Thin() override;
    void OnAttach(const uintptr_t*) override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);

private:
    void ApplyColours();
    void Layout();

    float m_flash = 0;
    float m_flashTarget = 0;
    float m_velocity = 0;
    float m_opacity = 1;
    HGrModel m_backing = nullptr;
    HGrModel m_fill = nullptr;
    // Same byte order as the colour message's four bytes, so byte i lands at bit 8 * i of the ARGB
    // value in ApplyColours.
    uint8_t m_colour[4] = {255, 255, 255, 255};   // blue, green, red, alpha
};

void Thin::ClassStartup()
{
    ED_ASSERT_MSG(!g_thinStarted && g_thinGeoset == nullptr, "UiCtlProgressThinProc: class start-up with the quad present");
    g_thinStarted = true;
    // (x, y, 0, s, t), each top vertex before its bottom one, as the strip bars.
    static constexpr float kVertices[20] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 0, 1, 1};
    // Both triangles run the same way round (top left, top right, bottom left, then top right,
    // bottom right, bottom left), so they face the same side.
    static constexpr uint16_t kIndices[6] = {0, 2, 1, 2, 3, 1};
    const uint32_t white = 0xFFFFFFFFu;
    // One white texture and one material serve both models of every bar; backing and fill differ
    // only in their model colour and transform.
    const HGrTexture texture = GrBuildSolidTextureEx(&white, 0);
    g_thinGeoset = GrGeosetCreate(4, kQuadFormat, kVertices, 6, kIndices, 0);
    if (texture != nullptr) {
        const uint32_t op = kQuadOp, value = kQuadTextureValue;
        g_thinMaterial = GrMaterialCreate(1, &texture, &op, &value, nullptr, nullptr, 0, 0);
        // Only the local handle is given up here, once the material has been made from the
        // texture.
        HandleClose(texture);
    }
    if (g_thinGeoset == nullptr || g_thinMaterial == nullptr)
        LogMsg(LOG_LEVEL_WARNING, "UiCtlProgressThinProc: the engine made no quad; thin bars draw nothing");
}

void Thin::ClassShutdown()
{
    ED_ASSERT_MSG(g_thinStarted, "UiCtlProgressThinProc: class shut-down without the quad");
    g_thinStarted = false;
    // Each handle is tested alone, since start-up may have made one and failed on the other.
    if (g_thinGeoset != nullptr) HandleClose(g_thinGeoset);
    if (g_thinMaterial != nullptr) HandleClose(g_thinMaterial);
    g_thinGeoset = nullptr;
    g_thinMaterial = nullptr;
}

Thin::~Thin()
{
    UiProgressCloseModel(&m_backing);
    UiProgressCloseModel(&m_fill);
}

void Thin::OnAttach(const uintptr_t*)
{
    FrSetOwnAlpha(frame, 1);
    if (g_thinGeoset != nullptr && g_thinMaterial != nullptr) {
        // Without the shared quad both models stay null. ApplyColours, Layout and the draw message
        // test for that, so the bar still answers its messages but adds nothing to its layers.
        m_backing = GrModelCreate(1, &g_thinGeoset, &g_thinMaterial, nullptr, nullptr);
        m_fill = GrModelCreate(1, &g_thinGeoset, &g_thinMaterial, nullptr, nullptr);
        // The interface's render layer, as the framework's own models.
        for (HGrModel model : {m_backing, m_fill})
            if (model != nullptr) GrModelSetLayer(model, kQuadLayer);
    }
    // Both calls need the models to exist, as they skip null ones. Layout may find a frame of zero
    // size here and return; the client size message runs it again.
    ApplyColours();
    Layout();
}

// Pushes the opacity, flash and colour fields into the two models, so whoever changes one of those
// fields must call this afterwards. The backing is always black and takes only the alpha.
void Thin::ApplyColours()
{
    // The opacity is squared, so the bar fades faster than the number suggests: 0.5 gives 0.25 *
    // 255 = 63.75, hence alpha 64.
    const uint32_t alpha = NearestByte(m_opacity * m_opacity * 255.0f);
    if (m_backing != nullptr) GrModelSetColor(m_backing, alpha << 24);
    uint32_t fill = alpha << 24;
    for (uint32_t i = 0; i < 3; ++i) {
        const float c = m_colour[i];
        // Moves each colour byte towards 255 by the flash: at flash 0 it is the plain colour, at 1
        // white. A byte of 55 at flash 0.5 becomes 55 + 200 * 0.5 = 155.
        fill |= NearestByte(c + (255.0f - c) * m_flash) << (8 * i);
    }
    if (m_fill != nullptr) GrModelSetColor(m_fill, fill);
}

// Places both models by transform alone, from the frame's size and the base's value and maximum.
// With a pixel unit of 1 and a frame 100 wide, the inner width is 98; value 1 of 2 gives n = 49,
// so the backing spans 0 to 100 and the fill 1 to 50. On a zero size or an unusable pixel unit it
// returns early and the models keep their last transform.
void Thin::Layout()
{
    float pos[2] = {}, size[2] = {};
    FrGetGeometry(frame, pos, size, nullptr, nullptr);
    if (size[0] == 0 || size[1] == 0) return;
    const float u = FrGetPixelUnit();
    // Written as a negation so that a NaN is turned away as well as 0 and negatives; the lines
    // below divide by u.
    if (!(u > 0)) return;
    // Snaps the frame to whole pixel units, so that the one-unit edge around the fill falls on
    // pixel boundaries.
    const float w = u * std::nearbyint(size[0] / u), h = u * std::nearbyint(size[1] / u);
    uint32_t value = 0, maximum = 0;
    // The base owns the value and maximum, so they are asked for at each layout instead of being
    // copied here. Both locals start at 0, which UiProgressFraction turns into an empty bar.
    FrSendMsg(frame, CTL_PROGRESS_MSG_GET_VALUE, 0, &value);
    FrSendMsg(frame, CTL_PROGRESS_MSG_GET_MAX, 0, &maximum);
    const float f = UiProgressFraction(value, static_cast<int32_t>(maximum));
    const float n = std::max(kLeastFill, std::nearbyint(f * (w - 2 * u) / u));
    // A frame narrower or lower than two pixels leaves no inner rectangle:
    // the transform's factors stay above 0 (the engine asserts otherwise).
    auto place = [](HGrModel model, float x0, float y0, float x1, float y1) {
        if (model == nullptr) return;
        const float tiny = 1e-6f;
        // The model stack is shared, so it is reset first; otherwise whatever was left on its top
        // would be mixed into this bar's transform.
        GrTransIdentity(GR_STACK_MODEL);
        // Scaling the unit quad by the rectangle's size and then moving it by (x0, y0) takes
        // corner 0 to x0 and corner 1 to x1.
        GrTransScaleTranslate(GR_STACK_MODEL, Vec3{std::max(x1 - x0, tiny), std::max(y1 - y0, tiny), 1},
                              Vec3{x0, y0, 0});
        GrModelSetTransform(model, 0);
    };
    place(m_backing, 0, 0, w, h);
    // The fill sits one unit inside the backing on each side, which leaves the backing visible as
    // an edge. At a full fraction n is w / u - 2, so the right side ends at w - u.
    place(m_fill, u, u, u + n * u, h - u);
}

bool Thin::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case FR_MSG_INSETS:
        UiCtlArtInsets(out, 0, 0, 0, 0, "UiCtlProgressThinProc");
        return true;
    case FR_MSG_OPACITY:
        if (arg != 0 && *reinterpret_cast<const float*>(arg) != m_opacity) {
            m_opacity = *reinterpret_cast<const float*>(arg);
            ApplyColours();
        }
        return true;
    case FR_MSG_CLIENT_SIZE:
        Layout();
        return false;
    case FR_MSG_MEASURE: {
        const auto* const msg = reinterpret_cast<const FrMeasureMsg*>(arg);
        msg->size[0] = msg->width;
        // Three units are the least height that shows a fill: one for the edge above, one for the
        // fill and one for the edge below.
        msg->size[1] = 3 * FrGetPixelUnit();
        return true;
    }
    case FR_MSG_TIME:
        // The flash target stays 0, so each time message lets the flash die away from the 1 set by
        // UI_PROGRESS_THIN_FLASH.
        UiProgressSpringStep(&m_flash, &m_velocity, m_flashTarget, kSmoothing,
                             UiProgressSeconds(arg));
        ApplyColours();
        return false;   // the base runs its rate animation
    case CTL_PROGRESS_MSG_DRAW: {
        const auto* const draw = reinterpret_cast<const CtlProgressDraw*>(arg);
        ED_ASSERT_MSG(draw != nullptr, "UiCtlProgressThinProc: no draw request");
        if (draw == nullptr) return true;
        // The same model is handed over at every draw and its handle is kept, because later colour
        // and layout changes go straight to it.
        if ((draw->layers & Bit(0)) != 0 && m_backing != nullptr) FrAddModels(frame, 1, &m_backing, 0);
        if ((draw->layers & Bit(1)) != 0 && m_fill != nullptr) FrAddModels(frame, 1, &m_fill, 1);
        return true;
    }
    case CTL_PROGRESS_MSG_REDRAW:
        // Moving the models is enough, with no layer to invalidate. Bit 0x4, which the stat bar
        // uses for its caption layer, means nothing to a bar that draws no caption.
        if ((arg & 0x3) != 0) Layout();
        return true;
    case UI_PROGRESS_THIN_FLASH:
        m_flash = 1;
        ApplyColours();
        FrRegisterMsg(frame, FR_MSG_TIME);
        return true;
    case UI_PROGRESS_THIN_COLOUR: {
        ED_ASSERT_MSG(arg != 0, "UiCtlProgressThinProc: no colour");
        if (arg == 0) return true;
        const auto* const bytes = reinterpret_cast<const uint8_t*>(arg);
        if (!std::equal(bytes, bytes + 4, m_colour)) {
            std::copy(bytes, bytes + 4, m_colour);
            ApplyColours();
        }
        return true;
    }
    default:
        return false;
    }
}

// Stat bar ------------------------------------------------------------------------------------------

constexpr uint32_t kNoCell = UI_PROGRESS_STAT_CELLS;
// UiProgressStatCellOf never returns this cell: types 0 to 6 map to themselves and 7 and 8 map to
// cells 8 and 9. It is used only for the secondary bar in Build.
constexpr uint32_t kSecondaryCell = 7;
// First of the eight cells made from the one tinted picture: colour index c uses cell 10 + c, so
// these are cells 10 to 17.
constexpr uint32_t kTintBase = 10;
constexpr uint32_t kPictureFlags = 48;
constexpr uint32_t kTintFlags = 112;
constexpr uint32_t kOpBlend = 7;
constexpr uint32_t kBorderFlags = 26;
constexpr uint32_t kCaptionAlign = 16;
constexpr float kOverflowWiden = 5000;
constexpr float kCrossFade = 0.2f;
constexpr uint32_t kDimAlpha = 60;
// One above the last colour index, 7; it selects the untinted cells.
constexpr uint32_t kNoColour = 8;
constexpr uint32_t kMaxType = 9;

ProgressCell g_statCells[UI_PROGRESS_STAT_CELLS];
HFrameImageList g_statList = 0;

// Passing kNoCell is allowed: it becomes a null cell, which draws the fallback bar just as an
// empty cell does.
HGrModel StatBar(uint32_t cell, const float* rect, uint32_t value, int32_t maximum)
{
    return UiProgressBuildBar(cell < kNoCell ? &g_statCells[cell] : nullptr, rect, value, maximum);
}

class Stat : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlProgressProc; }
    static void ClassStartup();
    static void ClassShutdown();
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);

private:
    void Build(const CtlProgressDraw* draw);
    void ChooseCell();
    void SetOldBarAlpha();
    void SetHighlight(uint32_t bit, bool on);

    ProgressCrossFade m_fade{kCrossFade, kNoCell};
    // The largest unsigned value stands for no secondary bar, as it can never be below the
    // maximum.
    uint32_t m_secondary = 0xFFFFFFFFu;
    int32_t m_marks = 0;
    uint32_t m_type = kMaxType;
    uint32_t m_colour = kNoColour;
    // Only ever grows, so the direction marks placed around the caption do not jump inwards when a
    // shorter caption follows a longer one.
    float m_widestCaption = 0;
    uint32_t m_highlights = 0;
};

void Stat::ClassStartup()
{
    ED_ASSERT_MSG(g_statList == 0, "UiCtlProgressStatProc: class start-up with cells present");
    const uint32_t cellSize[2] = {16, 16};
    g_statList = FrImageListCreateEx(IMG_FORMAT_ARGB_8888, kOpBlend, 0, cellSize);
    // Sizes and fill edges must be set before any picture is loaded, because UiProgressFillCell
    // keeps them and fills in only the rest.
    for (ProgressCell& cell : g_statCells) {
        cell = ProgressCell{};
        cell.width = 16;
        cell.height = 16;
        cell.edgeStart = 5;
        cell.edgeEnd = 4;
    }
    if (g_statList == 0) LogMsg(LOG_LEVEL_WARNING, "UiCtlProgressStatProc: no image list; stat bars draw the fallback bar");
    for (uint32_t i = 0; i < kTintBase && g_statList != 0; ++i) {
        // The first nine ids run on from one another; the tenth picture has an id of its own.
        const uint32_t id = i < 9 ? UI_PROGRESS_STAT_0 + i : UI_PROGRESS_STAT_9;
        const HGrTexture texture = GrTextureLoad(UiCtlArtName(id).text, kPictureFlags);
        if (texture == nullptr) {
            LogMsg(LOG_LEVEL_WARNING, "UiCtlProgressStatProc: picture %u missing; cell %u draws the fallback bar", id, i);
            continue;
        }
        UiProgressFillCell(&g_statCells[i], g_statList, texture);
        HandleClose(texture);
    }
    const HGrTexture tinted =
        g_statList != 0 ? GrTextureLoad(UiCtlArtName(UI_PROGRESS_STAT_TINTED).text, kTintFlags) : nullptr;
    if (g_statList != 0 && tinted == nullptr)
        LogMsg(LOG_LEVEL_WARNING, "UiCtlProgressStatProc: picture %u missing; tinted cells draw the fallback bar",
               UI_PROGRESS_STAT_TINTED);
    for (uint32_t i = 0; i < 8 && tinted != nullptr; ++i) {
        // GrTextureAdjust changes the texture it is given, so each colour starts from a fresh
        // duplicate of the loaded picture; otherwise the tints would pile up.
        const HGrTexture copy = GrTextureDuplicate(tinted);
        if (copy == nullptr) continue;
        // Index 0 borrows colour record 7, so cells 10 and 17 get the same tint.
        const ConstColorRecord* const colour = ConstGetColorRecord(i == 0 ? 7 : i);
        GrTextureAdjust(copy, colour->dye[0], colour->dye[1], colour->dye[2], colour->dye[3], colour->dye[4]);
        UiProgressFillCell(&g_statCells[kTintBase + i], g_statList, copy);
        HandleClose(copy);
    }
    if (tinted != nullptr) HandleClose(tinted);
    // Runs whether or not the pictures loaded, because ClassShutdown always releases the marks
    // once and a release at a count of 0 asserts.
    UiProgressAcquireMarks();
}

void Stat::ClassShutdown()
{
    UiProgressCloseCells(g_statCells, std::size(g_statCells), &g_statList);
    UiProgressReleaseMarks();
}

void Stat::SetOldBarAlpha()
{
    if (m_fade.oldBar == nullptr) return;
    // Halfway through the fade, with 0.1 of 0.2 seconds left, the ease is 0.5 and the alpha 127.5,
    // rounded to 128.
    GrModelSetAlpha(m_fade.oldBar, NearestByte(m_fade.OldOpacity() * 255.0f));
}

void Stat::ChooseCell()
{
    // Called after m_type or m_colour has changed, since the cell depends on both. A dimmed bar
    // switches instantly: Build gives all its models one fixed alpha, which leaves no room for a
    // fade.
    m_fade.Switch(frame, UiProgressStatCellOf(m_type, m_colour), FrTestStyle(frame, UI_PROGRESS_STAT_DIMMED) != 0);
}

void Stat::SetHighlight(uint32_t bit, bool on)
{
    const uint32_t next = on ? (m_highlights | bit) : (m_highlights & ~bit);
    if (next == m_highlights) return;
    m_highlights = next;
    FrInvalidateLayers(frame, Bit(9));
}

// Builds just the layers named in the request's mask. Pictures, borders and marks are laid out in
// the working rectangle as if the bar were horizontal, and for a tall bar they are turned together
// at the end; the caption uses the request's own rectangle and is not turned. The order of the
// last steps matters: turn, dim, then close the handles.
void Stat::Build(const CtlProgressDraw* draw)
{
    ED_ASSERT_MSG(draw != nullptr, "UiCtlProgressStatProc: no draw request");
    if (draw == nullptr) return;
    const uint32_t mask = draw->layers;
    const ProgressWorkRect w(draw->rect);
    const bool tall = w.tall;
    const float* const work = w.rect;
    const auto maximum = static_cast<int32_t>(draw->maximum);
    std::vector<HGrModel> turned;    // built here and closed at the end
    std::vector<HGrModel> unturned;  // the caption's glyphs
    auto add = [&](HGrModel model, uint32_t layer) {
        if (model == nullptr) return;
        FrAddModels(frame, 1, &model, layer);
        // The handle is kept past FrAddModels because the turning and dimming below still need it.
        turned.push_back(model);
    };
    if ((mask & Bit(4)) != 0) add(StatBar(m_fade.current, work, draw->value, maximum), 4);
    bool oldBarBuilt = false;
    if ((mask & Bit(5)) != 0) {
        // Any old bar is dropped before layer 5 is built again, and comes back below only if the
        // fade still has time left.
        UiProgressCloseModel(&m_fade.oldBar);
        // The secondary bar takes layer 5 ahead of the fade's old bar. With a maximum of 100 a
        // secondary value of 80 is drawn, while 100 or more draws none.
        if (m_secondary < draw->maximum) {
            add(StatBar(kSecondaryCell, work, m_secondary, maximum), 5);
        } else if (m_fade.left > 0) {
            m_fade.oldBar = StatBar(m_fade.previous, work, draw->value, maximum);
            if (m_fade.oldBar != nullptr) {
                FrAddModels(frame, 1, &m_fade.oldBar, 5);
                // The old bar stays out of the turned list, whose handles are closed at the end,
                // because later time messages must still change its alpha. This flag lets the
                // turning and dimming steps include it.
                oldBarBuilt = true;
                // Sets the alpha at once, so a bar rebuilt in mid-fade does not show at full
                // strength until the next time message.
                SetOldBarAlpha();
            }
        }
    }
    if ((mask & Bit(6)) != 0) {
        HGrModel border = nullptr;
        if (FrTestStyle(frame, UI_PROGRESS_STAT_WIDE) != 0) {
            const float grown[4] = {work[0] - 7, work[1] - 2, work[2] + 7, work[3] + 2};
            const uint32_t size[2] = {32, 32};
            FrAddTextureBorder(frame, grown, UiCtlArtName(UI_PROGRESS_STAT_BORDER_WIDE).text, size, kOpBlend,
                               kBorderFlags, 6, &border);
        } else {
            const float grown[4] = {work[0] - 2, work[1] - 2, work[2] + 2, work[3] + 2};
            const uint32_t size[2] = {16, 16};
            FrAddTextureBorder(frame, grown, UiCtlArtName(UI_PROGRESS_STAT_BORDER).text, size, kOpBlend, kBorderFlags,
                               6, &border);
        }
        if (border != nullptr) turned.push_back(border);
    }
    if ((mask & Bit(8)) != 0) {
        bool captioned = false;
        const bool overflow = FrTestStyle(frame, UI_PROGRESS_STAT_OVERFLOW) != 0;
        const float height = draw->rect[3] - draw->rect[1];
        // Without the overflow style a caption needs a horizontal bar at least 0.85 of the font
        // height: for a font 20 high, a bar 18 high shows it and one 16 high does not.
        if (draw->label != nullptr && (overflow || !(tall || 0.85f * FrGetFontHeight(frame) > height))) {
            float bounds[4] = {};
            UiProgressAddCaption(frame, draw->label, draw->rect, overflow ? kOverflowWiden : 0, kCaptionAlign, 8,
                                 &unturned, bounds);
            if (bounds[2] > bounds[0]) m_widestCaption = std::max(m_widestCaption, bounds[2] - bounds[0]);
            captioned = true;
        }
        // The widest caption so far becomes the marks' spacing, or 0 when this draw has no
        // caption. The caption must therefore be added first.
        if (m_marks != 0)
            UiProgressAddMarks(frame, 8, work, m_marks, FrGetFontHeight(frame), captioned ? m_widestCaption : 0,
                               &turned);
    }
    if ((mask & Bit(9)) != 0 && m_highlights != 0) {
        // The value is a pair of bits, 1 for A and 2 for B. The test above has ruled out 0, so the
        // last choice can only be A alone.
        const uint32_t id = m_highlights == 3   ? UI_PROGRESS_STAT_HIGHLIGHT_AB
                            : m_highlights == 2 ? UI_PROGRESS_STAT_HIGHLIGHT_B
                                                : UI_PROGRESS_STAT_HIGHLIGHT_A;
        const float grown[4] = {work[0] - 2, work[1] - 2, work[2] + 2, work[3] + 2};
        const uint32_t size[2] = {16, 16};
        HGrModel highlight = nullptr;
        FrAddTextureBorder(frame, grown, UiCtlArtName(id).text, size, kOpBlend, kBorderFlags, 9, &highlight);
        if (highlight != nullptr) turned.push_back(highlight);
    }
    if (tall) {
        GrModelsRotateQuarter(static_cast<uint32_t>(turned.size()), turned.data());
        if (oldBarBuilt) GrModelsRotateQuarter(1, &m_fade.oldBar);
    }
    // Comes after SetOldBarAlpha, so on a dimmed bar the fixed alpha replaces the fade's.
    if (FrTestStyle(frame, UI_PROGRESS_STAT_DIMMED) != 0) {
        for (HGrModel model : turned) GrModelSetAlpha(model, kDimAlpha);
        for (HGrModel model : unturned) GrModelSetAlpha(model, kDimAlpha);
        if (oldBarBuilt) GrModelSetAlpha(m_fade.oldBar, kDimAlpha);
    }
    for (HGrModel& model : turned) UiProgressCloseModel(&model);
    for (HGrModel& model : unturned) UiProgressCloseModel(&model);
}

bool Stat::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case FR_MSG_INSETS:
        // The inset of 2 matches the 2 by which Build grows the ordinary border beyond the bar,
        // keeping it inside the frame. With the wide style nothing is written to out.
        if (FrTestStyle(frame, UI_PROGRESS_STAT_WIDE) == 0) UiCtlArtInsets(out, 2, 2, 2, 2, "UiCtlProgressStatProc");
        return true;
    case FR_MSG_MEASURE:
        UiProgressMeasureLine(frame, arg);
        return true;
    case FR_MSG_TIME:
        // Step returns true only while the fade runs. When it ends, Step has layers 4 and 5 built
        // again, and that build closes the old bar.
        if (m_fade.Step(frame, UiProgressSeconds(arg))) SetOldBarAlpha();
        return false;   // the base runs its rate animation
    case CTL_PROGRESS_MSG_DRAW:
        Build(reinterpret_cast<const CtlProgressDraw*>(arg));
        return true;
    case CTL_PROGRESS_MSG_REDRAW:
        // Caption changes are handled apart from the bar's, so an argument of 7 rebuilds layers 4,
        // 5 and 8. Bit 0x2 covers all that bit 0x1 asks for and adds layer 5, hence the either-or
        // below.
        if ((arg & 0x4) != 0) FrInvalidateLayers(frame, Bit(8));
        if ((arg & 0x2) != 0)
            FrInvalidateLayers(frame, Bit(4) | Bit(5));
        else if ((arg & 0x1) != 0)
            FrInvalidateLayers(frame, Bit(4));
        return true;
    case UI_PROGRESS_STAT_HIGHLIGHT_A_ON:
        SetHighlight(1, arg != 0);
        return true;
    case UI_PROGRESS_STAT_SECONDARY:
        if (static_cast<uint32_t>(arg) != m_secondary) {
            m_secondary = static_cast<uint32_t>(arg);
            FrInvalidateLayers(frame, Bit(5));
        }
        return true;
    case UI_PROGRESS_STAT_MARKS:
        if (static_cast<int32_t>(arg) != m_marks) {
            m_marks = static_cast<int32_t>(arg);
            FrInvalidateLayers(frame, Bit(8));
        }
        return true;
    case UI_PROGRESS_STAT_HIGHLIGHT_B_ON:
        SetHighlight(2, arg != 0);
        return true;
    case UI_PROGRESS_STAT_TYPE:
        ED_ASSERT_MSG(arg <= kMaxType, "UiCtlProgressStatProc: type above 9");
        // Repeats the assertion's range test so that a bad type is also ignored where execution
        // goes on. The comparison uses the full argument before it is narrowed, so a large value
        // cannot wrap into range.
        if (arg > kMaxType || arg == m_type) return true;
        m_type = static_cast<uint32_t>(arg);
        ChooseCell();
        return true;
    case UI_PROGRESS_STAT_COLOUR:
        ED_ASSERT_MSG(arg <= kNoColour, "UiCtlProgressStatProc: colour index above 8");
        if (arg > kNoColour || arg == m_colour) return true;
        m_colour = static_cast<uint32_t>(arg);
        ChooseCell();
        return true;
    default:
        return false;
    }
}

} // namespace progress_stat
} // namespace

using progress_stat::g_statCells;
using progress_stat::kNoCell;
using progress_stat::kNoColour;
using progress_stat::kTintBase;

// Without a colour (8), types 0 to 6 use their own number and types 7 and 8 step over the
// secondary cell: type 7 gives cell 8. With a colour only type 5 has pictures: type 5 with colour
// 3 gives cell 13, while type 3 with colour 2 gives kNoCell and so the fallback bar.
uint32_t UiProgressStatCellOf(uint32_t type, uint32_t colour)
{
    if (colour == kNoColour) {
        if (type <= 6) return type;
        if (type == 7) return 8;
        if (type == 8) return 9;
        return kNoCell;
    }
    if (type == 5 && colour <= 7) return kTintBase + colour;
    return kNoCell;
}

const ProgressCell& UiProgressStatCell(uint32_t cell)
{
    ED_ASSERT_MSG(cell < UI_PROGRESS_STAT_CELLS, "UiProgressStatCell: no such cell");
    // Where execution goes on after the assertion, a number too high yields the last cell instead
    // of reading past the array.
    return g_statCells[std::min(cell, UI_PROGRESS_STAT_CELLS - 1)];
}

// One step of a critically damped spring; smoothing must not be 0. k stands in for exp(-x), using
// the first four terms of the series for exp(x). With smoothing 0.5, dt 0.1, value 1, velocity 0
// and target 0: w = 4, x = 0.4, k is about 0.671, t = 0.4, so the value becomes about 0.939 and
// the velocity about -1.07. A dt of 0 changes nothing, and from rest a long dt cannot carry the
// value past the target.
void UiProgressSpringStep(float* value, float* velocity, float target, float smoothing, float dt)
{
    const float w = 2 / smoothing;
    const float x = w * dt;
    const float k = 1 / (1 + x + x * x / 2 + x * x * x / 6);
    const float d = *value - target;
    const float t = (w * d + *velocity) * dt;
    *value = target + k * (d + t);
    *velocity = k * (*velocity - w * t);
}

uint32_t UiCtlProgressThinProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<progress_stat::Thin>::Proc(record, arg, out);
}

uint32_t UiCtlProgressStatProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<progress_stat::Stat>::Proc(record, arg, out);
}
