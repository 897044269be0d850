// ScoreHistory: see the header.
//
// Invariants: the scroll position is always even; a series' vertex set
// holds exactly the vertices and indices its band gives for the current
// scroll, size and column (rebuilt in the tick after any of them changed);
// every label model lives in the cache until the chart is destroyed, the
// visible list only borrows them.
#include "Products/Kv/Windows/Compete/ScoreHistory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Engine/Controls/CtlAttached.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstColor.h"

namespace {

// Draws score series as thick bands over a background, a dashed grid and a time axis with labels,
// and scrolls them sideways. Models are laid out in chart units, and the projection shows the
// stretch from scroll to scroll + w, so the bands and labels need no moving when the view scrolls.
// Changes of scroll, size, column or data only set renderPending; the next frame tick rebuilds the
// bands once, and Draw uses what that tick left. The extent goes to the parent, whose scroll
// messages come back as the position.
constexpr uint32_t kClassStyle = FR_STYLE_CLIP;
constexpr GrFvf kVertexFormat = 257;
constexpr uint32_t kMaterialFlags = 992, kSolidOp = 7, kSolidLayerFlags = 0x61A;
constexpr uint32_t kBackgroundSort = 4, kGridSort = 5, kSeriesSort = 6;
constexpr uint32_t kDashLayerFlags = 0x40061A, kAxisLayerFlags = 0x61A;
constexpr uint32_t kRenderLayer = 6;
constexpr uint32_t kFontCell[2] = {7, 7};
// The grid: three value lines at these shares of the value range, a dash
// every 8 units; the time axis strip from y 7 to 15 with a tick every 32.
constexpr float kGridShares[3] = {0.25f, 0.5f, 0.75f};
constexpr float kDashRepeat = 8.0f, kLineHalf = 0.5f;
constexpr float kAxisBottom = 7.0f, kAxisTop = 15.0f;
constexpr uint32_t kGrey = 0xFF808080, kWhite = 0xFFFFFFFF;
// Far larger than a label, so the font code cuts nothing off; the frame's own clip style cuts at
// the chart's edge.
constexpr float kLabelClip = 1.0e6f;

// Maps 0 to the margin and 255 to the top edge h, linearly between them.
float SampleY(uint32_t v, float h) { return SCORE_HISTORY_MARGIN + float(v) * (h - SCORE_HISTORY_MARGIN) / 255.0f; }

// A quad of two triangles with texture coordinates, appended.
void AddQuad(std::vector<ScoreHistoryVertex>* v, std::vector<uint16_t>* i, float x0, float y0, float x1, float y1,
             float u0, float v0, float u1, float v1)
{
    // Indices count from the vertices already there, so several quads can share one model: a
    // second quad starts at 4 and gets 4, 5, 6, 4, 6, 7.
    const uint16_t base = uint16_t(v->size());
    v->push_back({x0, y0, 0, u0, v1});
    v->push_back({x1, y0, 0, u1, v1});
    v->push_back({x1, y1, 0, u1, v0});
    v->push_back({x0, y1, 0, u0, v0});
    for (const uint16_t k : {0, 1, 2, 0, 2, 3}) i->push_back(uint16_t(base + k));
}

// Returns null when the material is null or a creation step fails, so callers can pass a failed
// material straight in. The geoset is closed here; the material stays the caller's to close.
HGrModel ModelOf(const std::vector<ScoreHistoryVertex>& v, const std::vector<uint16_t>& i, HGrMaterial material)
{
    if (material == nullptr) return nullptr;
    HGrGeoset geoset = GrGeosetCreate(uint32_t(v.size()), kVertexFormat, v.data(), uint32_t(i.size()), i.data(), 0);
    if (geoset == nullptr) return nullptr;
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    if (model != nullptr) GrModelSetLayer(model, kRenderLayer);
    return model;
}

// Takes over the texture: it is closed here whether or not the material could be made, so the
// caller must not use it afterwards.
HGrMaterial TextureMaterial(HGrTexture texture, uint32_t layerFlags, uint32_t sort)
{
    if (texture == nullptr) return nullptr;
    const HGrMaterial material =
        GrMaterialCreate(1, &texture, &kSolidOp, &layerFlags, nullptr, nullptr, kMaterialFlags, sort);
    HandleClose(texture);
    return material;
}

HGrMaterial SolidMaterial(uint32_t colour, uint32_t sort)
{
    return TextureMaterial(GrBuildSolidTextureEx(&colour, 0), kSolidLayerFlags, sort);
}

// A texture of ARGB pixels made in code.
HGrTexture PixelTexture(std::vector<uint32_t>* pixels, uint32_t width, uint32_t height)
{
    const ImgSize size = {width, height};
    uint8_t* level = reinterpret_cast<uint8_t*>(pixels->data());
    return GrTextureCreateFromImage(&level, IMG_FORMAT_ARGB_8888, &size, 1, 0);
}

// Works on the shared model stack, so it pushes first and pops after to leave the previous
// transform as it was. The position is absolute, not added to an earlier one.
void Translate(HGrModel model, float x)
{
    if (model == nullptr) return;
    GrTransPush(GR_STACK_MODEL);
    GrTransIdentity(GR_STACK_MODEL);
    GrTransTranslate(GR_STACK_MODEL, Vec3{x, 0, 0});
    GrModelSetTransform(model, 0);
    GrTransPop(GR_STACK_MODEL, 1);
}

// Rounds down to a multiple of the step: 70 gives 64 with a step of 32.
uint32_t Floor32(uint32_t x) { return x / SCORE_HISTORY_STEP * SCORE_HISTORY_STEP; }

struct Series {
    uint32_t row = 0;
    uint32_t shown = 1;
    // 0 until a band is built, which keeps Draw from rendering an empty set.
    uint32_t vertexCount = 0;
    HGrDynaset set = nullptr;
    HGrModel model = nullptr;
};

class CScoreHistory final : public CtlInstanceOps {
public:
    // The chart clips its series to its rectangle; it has no base procedure.
    static void ClassInfo(FrClassInfo* info) { *info->style |= kClassStyle; }

    void OnAttach(const uintptr_t* param) override;
    void OnDetach() override;
    void OnFrameTime(uintptr_t) override;
    void OnViewport(uintptr_t) override { Draw(); }
    void OnClientSize(uintptr_t arg) override;

    void BuildBackground();
    void BuildGrid();
    void BuildLabels();
    void CloseSeries();
    void Reload();
    void BuildSeries(Series* s);
    void Scroll(uint32_t x);
    void ReportExtent(uint32_t count);
    void Draw();

    float w = SCORE_HISTORY_WIDTH, h = SCORE_HISTORY_HEIGHT;
    // renderPending asks the next tick to rebuild the bands. dataPending is spent by the first
    // size message, which reports the initial extent.
    uint32_t renderPending = 1, dataPending = 1;
    uint32_t column = 0;
    uint32_t scroll = 0;
    HGrFont font = nullptr;
    HGrModel background = nullptr;
    HGrModel grid[2] = {nullptr, nullptr};
    // Borrowed handles of the labels in view; labelCache owns them.
    std::vector<HGrModel> labels;
    std::unordered_map<uint32_t, HGrModel> labelCache;
    std::vector<HGrModel> drawList;
    std::vector<uint32_t> samples;
    std::vector<Series> series;
    // The two scratch vectors are reused for each series, so a rebuild seldom has to allocate.
    std::vector<ScoreHistoryVertex> vertexScratch;
    std::vector<uint16_t> indexScratch;
};

void CScoreHistory::OnAttach(const uintptr_t* param)
{
    // The creation parameter is the score column to chart.
    column = param != nullptr ? uint32_t(*param) : 0;
    font = GrFontCreate(0, kFontCell);
    if (font != nullptr) {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(SCORE_HISTORY_FONT_FILE, name);
        GrFontAddRange(font, SCORE_HISTORY_FONT_FIRST, SCORE_HISTORY_FONT_END, name);
    }
    BuildBackground();
    BuildGrid();
    BuildLabels();
    Reload();
    FrRegisterMsg(frame, FR_MSG_FRAME_TIME);
    FrRegisterMsg(frame, UI_MSG_SCORE_TABLE_SET);
    FrRegisterMsg(frame, UI_MSG_SCORE_TABLE_ROW);
}

void CScoreHistory::OnDetach()
{
    CloseSeries();
    HandleCloseSafe(background);
    for (HGrModel& part : grid) HandleCloseSafe(part);
    // Labels are closed through the cache alone. The visible list holds the same handles, and
    // closing both would close a label twice.
    for (auto& [seconds, label] : labelCache) HandleCloseSafe(label);
    labelCache.clear();
    labels.clear();
    HandleCloseSafe(font);
}

void CScoreHistory::BuildBackground()
{
    HandleCloseSafe(background);
    std::vector<ScoreHistoryVertex> v;
    std::vector<uint16_t> i;
    AddQuad(&v, &i, 0, 0, w, h, 0, 0, 1, 1);
    const HGrMaterial material = SolidMaterial(SCORE_HISTORY_BACKGROUND, kBackgroundSort);
    background = ModelOf(v, i, material);
    HandleCloseSafe(material);
    // Shifted by the exact scroll, which cancels the moving projection and keeps the background
    // fixed in the window.
    Translate(background, float(scroll));
}

void CScoreHistory::BuildGrid()
{
    for (HGrModel& part : grid) HandleCloseSafe(part);
    // One step wider than the window, because the grid starts at the step at or before the scroll
    // position. At scroll 70 it starts at 64 and ends at w + 96, past the window's right edge at w
    // + 70.
    const float right = w + float(SCORE_HISTORY_STEP);
    // The value lines: rows of four grey pixels, then four clear ones.
    {
        std::vector<uint32_t> pixels(8 * 4);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 8; ++x) pixels[y * 8 + x] = x < 4 ? kGrey : 0;
        const HGrMaterial material = TextureMaterial(PixelTexture(&pixels, 8, 4), kDashLayerFlags, kGridSort);
        std::vector<ScoreHistoryVertex> v;
        std::vector<uint16_t> i;
        for (const float share : kGridShares) {
            const float y = SCORE_HISTORY_MARGIN + (h - SCORE_HISTORY_MARGIN) * share;
            // The u coordinate grows by 1 every 8 units, one dash and one gap. The v values 0.125
            // and 0.875 are the centres of the first and last of the four rows.
            AddQuad(&v, &i, 0, y - kLineHalf, right, y + kLineHalf, 0, 0.125f, right / kDashRepeat, 0.875f);
        }
        grid[0] = ModelOf(v, i, material);
        HandleCloseSafe(material);
    }
    // The time axis: a tick (column 0, rows 0-6) every 32 units on a line (row 4).
    {
        std::vector<uint32_t> pixels(32 * 8, 0);
        for (uint32_t y = 0; y < 7; ++y) pixels[y * 32] = kWhite;
        for (uint32_t x = 0; x < 32; ++x) pixels[4 * 32 + x] = kWhite;
        const HGrMaterial material = TextureMaterial(PixelTexture(&pixels, 32, 8), kAxisLayerFlags, kGridSort);
        std::vector<ScoreHistoryVertex> v;
        std::vector<uint16_t> i;
        // One texture repeat per step puts each tick on a multiple of the step. The strip is 8
        // units high for 8 rows, and v again runs between the centres of the outer rows.
        AddQuad(&v, &i, 0, kAxisBottom, right, kAxisTop, 0, 0.0625f, right / float(SCORE_HISTORY_STEP), 0.9375f);
        grid[1] = ModelOf(v, i, material);
        HandleCloseSafe(material);
    }
    // Moves in whole steps so that ticks and dashes stay at fixed chart positions while the view
    // slides over them; a step of 32 also holds a whole number of 8-unit dashes.
    for (HGrModel part : grid) Translate(part, float(Floor32(scroll)));
}

void CScoreHistory::BuildLabels()
{
    labels.clear();
    if (font == nullptr) return;
    for (const uint32_t x : ScoreHistoryLabelXs(scroll, w)) {
        // A step stands for 30 seconds: x = 64 gives 60 seconds, labelled 01:00.
        const uint32_t seconds = x * 30 / SCORE_HISTORY_STEP;
        auto it = labelCache.find(seconds);
        if (it == labelCache.end()) {
            const std::u16string text = ScoreHistoryLabelText(seconds);
            // The label is built at its place in the chart, so a cached one can be shown again at
            // another scroll position without a new transform.
            const float origin[2] = {float(x), 0};
            const float clip[4] = {-kLabelClip, -kLabelClip, kLabelClip, kLabelClip};
            const uint32_t colour = SCORE_HISTORY_LABEL_COLOUR;
            HGrModel model = GrFontBuildModel(font, text.c_str(), int32_t(text.size()), SCORE_HISTORY_LABEL_SCALE, origin,
                                              clip, &colour, 0);
            if (model != nullptr) GrModelSetLayer(model, kRenderLayer);
            // A failed build is stored as null too, so it is not tried again on each scroll; the
            // check below keeps it out of the visible list.
            it = labelCache.emplace(seconds, model).first;
        }
        if (it->second != nullptr) labels.push_back(it->second);
    }
}

void CScoreHistory::CloseSeries()
{
    for (Series& s : series) {
        HandleCloseSafe(s.model);
        HandleCloseSafe(s.set);
    }
    series.clear();
}

// Starts the series list afresh, in the order the score rows are listed. The show message indexes
// that order, and each series is shown again after a reload even if it was hidden before.
void CScoreHistory::Reload()
{
    CloseSeries();
    uint32_t cursor = 0;
    for (uint32_t row = CharCliGetScore(&cursor); row != 0; row = CharCliGetScore(&cursor)) {
        Series s;
        s.row = row;
        series.push_back(s);
    }
    for (Series& s : series) {
        uint32_t colour = 0;
        ConstGetColorA(s.row, &colour);
        // Keeps the row's red, green and blue and replaces its alpha with the common one for
        // series.
        colour = (colour & 0x00FFFFFF) | (SCORE_HISTORY_SERIES_ALPHA << 24);
        const HGrMaterial material = SolidMaterial(colour, kSeriesSort);
        s.set = GrDynasetCreate(kVertexFormat, 0);
        // The model is made on the dynamic set itself, so later rebuilds rewrite the set and leave
        // the model alone.
        HGrGeoset geoset = reinterpret_cast<HGrGeoset>(s.set);
        s.model = s.set != nullptr && material != nullptr ? GrModelCreate(1, &geoset, &material, nullptr, nullptr) : nullptr;
        HandleCloseSafe(material);
        if (s.model != nullptr) GrModelSetLayer(s.model, kRenderLayer);
        Translate(s.model, 0);   // the identity: the band's vertices are chart units
    }
    // The bands are built in the next tick, at the size the chart has then.
    renderPending = 1;
}

void CScoreHistory::BuildSeries(Series* s)
{
    // Cleared first, so a series without a set is skipped by Draw.
    s->vertexCount = 0;
    if (s->set == nullptr) return;
    samples.clear();
    CharCliGetScoreColumn(s->row, column, &samples);
    const uint32_t count = ScoreHistoryBand(samples.data(), uint32_t(samples.size()), scroll, w, h, &vertexScratch,
                                            &indexScratch);
    // The lock and the index upload also run for a count of 0, which empties the set instead of
    // leaving the old band in it.
    void* const vertices = GrDynasetLockVertices(s->set, count);
    if (count != 0) std::copy(vertexScratch.begin(), vertexScratch.end(), static_cast<ScoreHistoryVertex*>(vertices));
    // The bounds are the visible stretch in chart units, matching the projection set in Draw.
    const Vec3 minimum = {float(scroll), 0, 0}, maximum = {float(scroll) + w, h, 0};
    GrDynasetUnlockVertices(s->set, &minimum, &maximum);
    GrDynasetSetIndices(s->set, uint32_t(indexScratch.size()), indexScratch.data());
    s->vertexCount = count;
}

void CScoreHistory::OnFrameTime(uintptr_t)
{
    // Several changes between two ticks cost one rebuild.
    if (renderPending == 0) return;
    for (Series& s : series) BuildSeries(&s);
    renderPending = 0;
}

void CScoreHistory::Scroll(uint32_t x)
{
    renderPending = 1;
    // Clearing the low bit keeps the position even: 33 becomes 32.
    scroll = x & ~1u;
    // Labels and transforms are updated at once, while the bands wait for the tick.
    BuildLabels();
    Translate(background, float(scroll));
    for (HGrModel part : grid) Translate(part, float(Floor32(scroll)));
}

void CScoreHistory::ReportExtent(uint32_t count) { FrNotifyParent(frame, SCORE_HISTORY_EXTENT, ScoreHistoryExtent(count, w), 0); }

void CScoreHistory::OnClientSize(uintptr_t arg)
{
    const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
    if (size == nullptr) return;
    if (size->width != w || size->height != h) {
        w = size->width;
        h = size->height;
        BuildGrid();
        BuildBackground();
        // The position is unchanged; the call picks the labels for the new width and asks for new
        // bands.
        Scroll(scroll);
    }
    // Done outside the size test, so the extent is reported even when the first size equals the
    // default one. The length of the first series stands for the whole chart, and no series counts
    // as 0 samples.
    if (dataPending != 0) {
        dataPending = 0;
        samples.clear();
        if (!series.empty()) CharCliGetScoreColumn(series[0].row, column, &samples);
        ReportExtent(uint32_t(samples.size()));
    }
}

// Collects the models that exist, then renders them under a view and projection of its own. The
// list borrows its handles and is refilled on each draw.
void CScoreHistory::Draw()
{
    drawList.clear();
    if (background != nullptr) drawList.push_back(background);
    for (HGrModel part : grid)
        if (part != nullptr) drawList.push_back(part);
    drawList.insert(drawList.end(), labels.begin(), labels.end());
    for (const Series& s : series)
        if (s.shown != 0 && s.model != nullptr && s.vertexCount != 0) drawList.push_back(s.model);
    if (drawList.empty()) return;
    GrTransPush(GR_STACK_VIEW);
    GrTransPush(GR_STACK_PROJECTION);
    GrTransIdentity(GR_STACK_VIEW);
    GrTransTranslate(GR_STACK_VIEW, Vec3{0, 0, 0});
    GrTransIdentity(GR_STACK_PROJECTION);
    // The window onto the chart: at scroll 70 and width 300 it spans x from 70 to 370.
    const GrRectF window = {float(scroll), 0, float(scroll) + w, h};
    GrTransOrtho(GR_STACK_PROJECTION, &window, 1.0f);
    const uint32_t count = uint32_t(drawList.size());
    GrModelsAttachView(count, drawList.data());
    GrModelsCache(count, drawList.data());
    GrDeviceRender(nullptr, count, drawList.data(), 0);
    // Releases what the cache call above took, with the same list; the two stacks are then popped
    // in the reverse order of their pushes.
    GrModelsUncache(count, drawList.data());
    GrTransPop(GR_STACK_PROJECTION, 1);
    GrTransPop(GR_STACK_VIEW, 1);
}

} // namespace

// Minutes and seconds below one hour, hours in front from there on: 3599 gives 59:59, 3600 gives
// 1:00:00 and 3725 gives 1:02:05.
std::u16string ScoreHistoryLabelText(uint32_t seconds)
{
    char text[32];
    if (seconds < 3600)
        std::snprintf(text, sizeof text, "%02u:%02u", seconds / 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    std::u16string out;
    // The text holds only digits and colons, so widening it character by character is enough.
    for (const char* c = text; *c != 0; ++c) out.push_back(char16_t(*c));
    return out;
}

// The extra step makes up for the start lying left of the scroll position. With scroll 70, width
// 100 and a step of 32, x runs 64, 96, 128, 160, 192, which covers the right edge at 170.
std::vector<uint32_t> ScoreHistoryLabelXs(uint32_t scroll, float w)
{
    std::vector<uint32_t> xs;
    const uint32_t first = Floor32(scroll);
    const uint64_t end = uint64_t(first) + uint64_t(std::max(0.0f, std::floor(w))) + SCORE_HISTORY_STEP;
    for (uint64_t x = first; x < end; x += SCORE_HISTORY_STEP) xs.push_back(uint32_t(x));
    return xs;
}

uint32_t ScoreHistoryFirstSample(uint32_t scroll)
{
    // Rounds down, so the band starts at or left of the window's edge; the product is taken in 64
    // bits so that a large scroll cannot overflow it.
    return uint32_t(uint64_t(scroll) * SCORE_HISTORY_STEP_SAMPLES / SCORE_HISTORY_STEP);
}

// The inverse of ScoreHistoryFirstSample, without the rounding to a whole unit.
float ScoreHistorySampleX(uint32_t k)
{
    return float(double(k) * SCORE_HISTORY_STEP / SCORE_HISTORY_STEP_SAMPLES);
}

// Content is rounded up and the width down, so a part unit at the end can still be reached.
// Content of 500 in a width of 300.5 gives 200; content that fits gives 0.
uint32_t ScoreHistoryExtent(uint32_t count, float w)
{
    const double content = std::ceil(double(count) * SCORE_HISTORY_STEP / SCORE_HISTORY_STEP_SAMPLES);
    const double width = std::floor(double(std::max(0.0f, w)));
    return content > width ? uint32_t(content - width) : 0;
}

// Turns the visible samples into a band of constant thickness around the line through them. Each
// segment is a quad, and each inner sample adds a triangle that fills the outside of the turn.
// Both outputs are cleared first, so a return of 0 leaves them empty.
uint32_t ScoreHistoryBand(const uint32_t* samples, uint32_t n, uint32_t scroll, float w, float h,
                          std::vector<ScoreHistoryVertex>* vertices, std::vector<uint16_t>* indices)
{
    vertices->clear();
    indices->clear();
    const uint32_t k0 = ScoreHistoryFirstSample(scroll);
    // A segment needs two samples from k0 on; the 64-bit sum cannot wrap.
    if (uint64_t(k0) + 1 >= n) return 0;
    // Visible samples: the counts keep the vertices within 16-bit indices.
    const uint32_t width = uint32_t(std::max(0.0f, std::floor(w)));
    // At most one sample per unit of width. The last limit is 21845 samples, which give 65533
    // vertices, so the highest index is 65532.
    const uint32_t m = std::min({width, n - k0, uint32_t(65536 / 3)});
    if (m < 2) return 0;
    const float r = SCORE_HISTORY_HALF_BAND;
    std::vector<Vec2> p(m), d(m - 1), nrm(m - 1);
    for (uint32_t j = 0; j < m; ++j) p[j] = Vec2{ScoreHistorySampleX(k0 + j), SampleY(samples[k0 + j], h)};
    for (uint32_t j = 0; j + 1 < m; ++j) {
        d[j] = Vec2{p[j + 1].x - p[j].x, p[j + 1].y - p[j].y};
        const float len = std::sqrt(d[j].x * d[j].x + d[j].y * d[j].y);
        // The normal points to the left of the direction of travel: a flat segment has (0, 1), so
        // +1 offsets upwards. Neighbouring samples differ in x, so equal values do not give a zero
        // length.
        nrm[j] = Vec2{-d[j].y / len, d[j].x / len};
    }
    auto put = [&](const Vec2& q) { vertices->push_back({q.x, q.y, 0, 0, 0}); };
    auto offset = [&](const Vec2& q, const Vec2& nv, float s) { return Vec2{q.x + s * r * nv.x, q.y + s * r * nv.y}; };
    // Vertex indices of each sample's ends: left and right of the line
    // where the incoming segment ends and where the outgoing one starts.
    std::vector<uint16_t> inL(m), inR(m), outL(m), outR(m);
    // The first sample has no incoming segment and needs just its two outgoing ends.
    put(offset(p[0], nrm[0], 1));
    put(offset(p[0], nrm[0], -1));
    outL[0] = 0;
    outR[0] = 1;
    for (uint32_t j = 1; j + 1 < m; ++j) {
        const Vec2& a = nrm[j - 1];
        const Vec2& b = nrm[j];
        // The sign tells the turn: from (4, 0) to (4, 4) the cross product is 16, a left turn. A
        // straight run gives 0 and takes the -1 branch.
        const float cross = d[j - 1].x * d[j].y - d[j - 1].y * d[j].x;
        // The inner side of the turn: left (+1) for a left turn.
        const float inner = cross > 0 ? 1.0f : -1.0f;
        const Vec2 qa = offset(p[j - 1], a, inner), qb = offset(p[j], b, inner);
        // The inner offset lines meet at the mitre. Parallel segments keep
        // the plain offset; a mitre beyond either segment's extent (a sharp
        // turn next to a short segment) would fold the band over itself, so
        // the inner side meets at the sample instead.
        float s = 0, t = 0;
        Vec2 mitre = offset(p[j], a, inner);
        if (MathIntersectLines2d(qa, d[j - 1], qb, d[j], &s, &t) != 0)
            mitre = s >= 0 && s <= 1 && t >= 0 && t <= 1 ? Vec2{qa.x + s * d[j - 1].x, qa.y + s * d[j - 1].y} : p[j];
        const uint16_t base = uint16_t(vertices->size());
        put(mitre);
        // The outer side keeps two vertices, one per segment, since the two offset lines part
        // there.
        put(offset(p[j], a, -inner));
        put(offset(p[j], b, -inner));
        const uint16_t in = base, outIn = uint16_t(base + 1), outOut = uint16_t(base + 2);
        if (inner > 0) {
            // Both segments share the inner vertex, while the outer side has one vertex for the
            // incoming end and one for the outgoing start.
            inL[j] = outL[j] = in;
            inR[j] = outIn;
            outR[j] = outOut;
        } else {
            inR[j] = outR[j] = in;
            inL[j] = outIn;
            outL[j] = outOut;
        }
        // This triangle closes the wedge between the two outer vertices.
        for (const uint16_t k : {in, outIn, outOut}) indices->push_back(k);
    }
    const uint16_t last = uint16_t(vertices->size());
    put(offset(p[m - 1], nrm[m - 2], 1));
    put(offset(p[m - 1], nrm[m - 2], -1));
    inL[m - 1] = last;
    inR[m - 1] = uint16_t(last + 1);
    for (uint32_t j = 0; j + 1 < m; ++j) {
        // Two triangles join a segment's start, at the outgoing ends of sample j, to its end, at
        // the incoming ends of sample j + 1.
        for (const uint16_t k : {outL[j], outR[j], inL[j + 1], outR[j], inR[j + 1], inL[j + 1]}) indices->push_back(k);
    }
    const uint32_t count = uint32_t(vertices->size());
    // The two end samples give 2 vertices each and the others 3, so 4 samples make 10 vertices.
    // Indices are 6 per segment plus 3 per inner sample, here 18 + 6 = 24, which is 3 x 10 - 6.
    ED_ASSERT(count == 3 * m - 2 && indices->size() == size_t(3 * count - 6));
    return count;
}

uint32_t ScoreHistoryProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // Messages that need the chart's state are handled only once the instance is attached; the
    // rest go to the common procedure below.
    if (CtlAttached(record)) {
        CScoreHistory* const c = UiCtlInstance<CScoreHistory>::Get(record);
        switch (record->message) {
        case FR_MSG_MEASURE:
            if (const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg); m != nullptr && m->size != nullptr) {
                // The chart takes the whole size it is offered.
                m->size[0] = m->width;
                m->size[1] = m->height;
                return 0;
            }
            break;
        case SCORE_HISTORY_MSG_SHOW: {
            // Two words: the series' place in the list, then whether it is shown. Draw reads the
            // flag directly, so no band has to be rebuilt.
            const auto* const words = reinterpret_cast<const uint32_t*>(arg);
            ED_ASSERT_MSG(words != nullptr && words[0] < c->series.size(), "ScoreHistory");
            c->series[words[0]].shown = words[1];
            return 0;
        }
        case SCORE_HISTORY_MSG_COLUMN:
            // The samples of the new column are fetched in the next tick; the extent is not
            // reported again here.
            c->renderPending = 1;
            c->column = uint32_t(arg);
            return 0;
        case SCORE_HISTORY_MSG_SCROLL:
            ED_ASSERT(int32_t(arg) >= 0);
            c->Scroll(uint32_t(arg));
            return 0;
        case UI_MSG_SCORE_TABLE_SET:
            c->Reload();
            return 0;
        case UI_MSG_SCORE_TABLE_ROW:
            c->renderPending = 1;
            // New rows lengthen the chart, so the parent gets the new extent right away and can
            // move its scroll range.
            if (const auto* const rows = FrUiArg<UI_MSG_SCORE_TABLE_ROW>(arg); rows != nullptr) c->ReportExtent(rows->rows);
            return 0;
        default: break;
        }
    }
    return UiCtlInstance<CScoreHistory>::Proc(record, arg, out);
}
