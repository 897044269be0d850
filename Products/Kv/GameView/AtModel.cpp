// AtModel: the floaters drawn as one graphics model, a number from digit
// glyphs or a laid-out text, whose size, opacity and height follow
// key-frame curves for 1.25 s. They step aside from the rising texts and
// each other as the rising texts do, and scale with the text scale,
// numeric preference 7 and the agent's distance from the camera.
#include <algorithm>
#include <cmath>
#include <string>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvAgent.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/GameView/AtInt.h"
#include "Products/Kv/GameView/GmCam.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/UiCtl/UiIcon.h"

namespace {
namespace model_impl {

using Key = float[2];

// Points at a static key array. The keys must ascend in time, because AtCurveValue finds its place
// with a binary search.
struct Curve {
    const Key* keys;
    uint32_t count;
    bool smooth;
};
struct CurveSet {
    Curve size, alpha, height;
    float duration;
};

constexpr Key kSize0[] = {{0, 0.757401f}};
// The first alpha is just above 0 because Tick destroys the frame at an alpha of exactly 0; with a
// first key of 0, a step of no time would end the number at once.
constexpr Key kAlpha0[] = {{0, 0.001f}, {0.200865f, 0.37137f}, {0.424039f, 1.0f}, {0.837391f, 1.0f}, {1.080876f, 0.37137f}, {1.25f, 0}};
constexpr Key kHeight0[] = {{0, 42.102146f}, {1.25f, 150}};
// The size jumps from 0.76 to 1.23 in the first 0.08 s, then settles at 0.88 and keeps that value
// after the last key.
constexpr Key kSize1[] = {{0, 0.757401f}, {0.07879f, 1.230104f}, {0.248886f, 0.88414f}};
constexpr Key kAlpha1[] = {{0, 1.0f}, {1.12f, 1.0f}, {1.25f, 0}};
constexpr Key kHeight1[] = {{0, 42.102146f}, {1.25f, 150}};
constexpr Key kSize2[] = {{0, 0.432134f}, {0.218691f, 0.757401f}};
constexpr Key kAlpha2[] = {{0, 1.0f}, {1.12f, 1.0f}, {1.25f, 0}};
// A single key makes a constant curve: a text stays at one height while numbers climb to 150.
constexpr Key kHeight2[] = {{0, 22.102146f}};

template <size_t N>
constexpr Curve C(const Key (&keys)[N], bool smooth)
{
    return Curve{keys, uint32_t(N), smooth};
}

// Every set lasts as long as its longest curve: 1.25 s.
const CurveSet kSets[3] = {
    {C(kSize0, true), C(kAlpha0, true), C(kHeight0, false), 1.25f},
    {C(kSize1, true), C(kAlpha1, true), C(kHeight1, true), 1.25f},
    {C(kSize2, false), C(kAlpha2, false), C(kHeight2, false), 1.25f},
};

// These three are indices into kSets and must follow its order.
constexpr uint32_t kSetPositive = 0;
constexpr uint32_t kSetOther = 1;
constexpr uint32_t kSetText = 2;
constexpr uint32_t kModelLayer = 8;
// The model is placed at 1/400 of its size; the first Tick gives it the size from its curve.
constexpr float kStartScale = 0.0025f;
constexpr uint32_t kPrefSize = 7;
constexpr float kStackGap = 10;
constexpr uint32_t kEnemy = 3;

// Numbers.
constexpr float kGlyph = 16;
// A quad is twice as wide as the 16 units between glyphs, so each glyph's quad covers half of the
// next one's.
constexpr float kGlyphQuad = 32;
constexpr float kNumberHeight = 52;
constexpr float kNumberRise = -20;
// The order must match the enum below. Resources::digits uses the same index for the material made
// from each file.
constexpr uint32_t kDigitFiles[5] = {265565, 265566, 265569, 265567, 265568};
enum : uint32_t { kDigitPositive, kDigitMode2, kDigitMode1, kDigitNegative, kDigitParty };
constexpr uint32_t kDigitLoadFlags = 0x20;
constexpr uint32_t kDigitOp = 7;
constexpr uint32_t kDigitLayer = 18;
constexpr uint32_t kDigitMaterialFlags = 992;
constexpr uint32_t kDigitSort = 11;
constexpr uint32_t kLabelMode = 2;
constexpr int32_t kLabelChild = 2;
constexpr uint32_t kLabelStyle = 0x61200;
constexpr uint32_t kLabelEffects = 16;
constexpr uint32_t kLabelOwnSide = 0xFF00FFFF;
constexpr uint32_t kLabelOther = 0xFF8080FF;

// Texts.
constexpr uint32_t kTextModelStyle = 64;

// Shared by all number floaters from AtModelNumberStartup to AtModelNumberShutdown. A null digit
// material means its picture did not load.
struct Resources {
    HGrMaterial digits[5] = {};
    HFrameImageList icons = nullptr;   // skill icons beside numbers
    bool made = false;
};
constexpr uint32_t kIconBeside = 1;
constexpr float kIconGap = 10;

Resources& R()
{
    static Resources r;
    return r;
}

// Agent 0 and an agent that no longer exists count as the other side; the existence test comes
// before the allegiance is asked for.
bool OwnSide(uint32_t agent) { return agent != 0 && AvExists(agent) && AvGetCharAllegiance(agent) != kEnemy; }

// The creation records are the avatars' broadcasts: a number (AV_MSG_VALUE,
// AvFloatMsg) and a text (AV_MSG_EVENT, AvEventMsg).
using NumberRecord = AvFloatMsg;
using TextRecord = AvEventMsg;

class AtModelNumber : public AtModelFloat {
public:
    ~AtModelNumber() override
    {
        // The cell goes back to the list it came from. After AtModelNumberShutdown the list is
        // null and there is nothing to return it to.
        if (cell >= 0 && R().icons != nullptr) FrImageListFreeCell(R().icons, uint32_t(cell));
    }
    int32_t cell = -1;   // the icon's cell, -1 when none is held
    uint32_t colourMode = 0;
    uint32_t icon = 0;
    uint32_t iconMode = 0;
    int32_t value = 0;
};

class AtModelText : public AtModelFloat {
public:
    uint32_t colour = 0;
    uint32_t font = 0;
    std::u16string plain;
    bool hasPlain = false;
};

// Builds one quad per glyph, plus one for the icon when it is asked for, and returns a model the
// caller owns, or null. The run comes back with its width grown by the icon, so the caller must
// take its measures from the run after this call.
HHandle NumberModel(AtModelNumber* n, AtGlyphRun* run)
{
    AtNumberGlyphs(n->value, run);
    const uint32_t file = AtNumberDigitFile(n->colourMode, n->value, OwnSide(n->source));
    // AtNumberDigitFile returns entries of kDigitFiles only, so the search always finds one and
    // the index stays within digits.
    const auto index = std::find(std::begin(kDigitFiles), std::end(kDigitFiles), file) - std::begin(kDigitFiles);
    const HGrMaterial material = R().digits[index];
    if (material == nullptr) return nullptr;
    // Room for the longest run, a sign and five digits: six quads of four vertices, each vertex a
    // position and a texture coordinate pair.
    float vertices[6 * 4 * 5];
    uint16_t indices[6 * 6];
    for (uint32_t k = 0; k < run->count; ++k) {
        const uint32_t g = run->glyphs[k];
        // The picture is a grid of 4 by 4 cells. Glyph 10, the minus sign, is column 2 of row 2: u
        // 0.5 .. 0.75 and v 0.5 .. 0.75.
        const float uL = float(g % 4) * 0.25f, uR = uL + 0.25f;
        const float vT = float(g / 4) * 0.25f, vB = vT + 0.25f;
        const float left = run->x + kGlyph * float(k), right = left + kGlyphQuad;
        const float quad[4][5] = {{left, 0, 0, uL, vB}, {right, 0, 0, uR, vB}, {left, kGlyphQuad, 0, uL, vT},
                                  {right, kGlyphQuad, 0, uR, vT}};
        std::copy(&quad[0][0], &quad[0][0] + 20, &vertices[k * 20]);
        const uint16_t b = uint16_t(4 * k);
        // Two triangles, 0 1 2 and 2 1 3, share the diagonal of the quad; b moves them to this
        // glyph's four vertices.
        const uint16_t six[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3)};
        std::copy(six, six + 6, &indices[k * 6]);
    }
    HGrGeoset geosets[2] = {GrGeosetCreate(4 * run->count, 0x101, vertices, 6 * run->count, indices, 0), nullptr};
    if (geosets[0] == nullptr) return nullptr;
    HGrMaterial materials[2] = {material, nullptr};
    uint32_t parts = 1;
    // The skill's icon beside the digits, from a cell of the icon list.
    if (n->icon != 0 && n->iconMode == kIconBeside && R().icons != nullptr) {
        // The object remembers a single cell, so taking a second one would lose the first and
        // never free it.
        ED_ASSERT(n->cell < 0);
        n->cell = int32_t(FrImageListAllocCell(R().icons));
        UiIconDrawSkill(R().icons, uint32_t(n->cell), n->icon, 0);
        float uvSize[2] = {}, uvOrigin[2] = {};
        materials[1] = FrImageListGetCell(R().icons, uint32_t(n->cell), uvSize, uvOrigin);
        if (materials[1] != nullptr) {
            // For +25 the run is 48 wide from -24, so the icon covers 34 .. 66 and the width grows
            // to 90, which again ends at 66.
            const float left = run->x + run->width + kIconGap, right = left + kGlyphQuad;
            const float uL = uvOrigin[0], vT = uvOrigin[1], uR = uL + uvSize[0], vB = vT + uvSize[1];
            const float quad[20] = {left, 0, 0, uL, vB, right, 0, 0, uR, vB, left, kGlyphQuad, 0, uL, vT,
                                    right, kGlyphQuad, 0, uR, vT};
            static constexpr uint16_t kQuad[6] = {0, 2, 1, 1, 2, 3};
            geosets[1] = GrGeosetCreate(4, 0x101, quad, 6, kQuad, 0);
            if (geosets[1] != nullptr) {
                // The icon counts only once its geoset exists. Otherwise the model is made from
                // the digits alone and the width stays theirs.
                parts = 2;
                run->width += kGlyphQuad + kIconGap;
            }
        }
    }
    HGrModel model = GrModelCreate(parts, geosets, materials, nullptr, nullptr);
    // The handles made here are closed once the model is built. The digit material is not among
    // them: it belongs to Resources and serves later numbers too.
    HandleCloseSafe(geosets[0]);
    HandleCloseSafe(geosets[1]);
    HandleCloseSafe(materials[1]);
    return model;
}

void CreateNumber(AtModelNumber* n, const NumberRecord* r)
{
    n->agent = r->agent;
    n->colourMode = r->colourMode;
    n->icon = r->icon;
    n->iconMode = r->iconMode;
    n->source = r->source;
    n->value = r->value;
    n->offset[1] = kNumberRise;
    // Zero goes with the negative numbers.
    n->curveSet = r->value > 0 ? kSetPositive : kSetOther;
    AtGlyphRun run{};
    // The model may be null here. The number is still placed and listed, so it runs its time and
    // is destroyed like any other.
    n->model = NumberModel(n, &run);
    n->left = run.x;
    n->width = run.width;
    n->height = run.height;
    if (n->icon != 0 && n->iconMode == kLabelMode) {
        const uint32_t colour = OwnSide(n->source) ? kLabelOwnSide : kLabelOther;
        const HFrame label = FrCreate(n->frame, kLabelStyle, kLabelChild, CtlTextProc, 0, nullptr);
        if (label != 0 && FrIsValid(label) != 0) {
            FrSendMsg(label, CTL_TEXT_MSG_COLOUR, reinterpret_cast<uintptr_t>(&colour), nullptr);
            if (r->label != nullptr) CtlTextSetText(label, r->label);
            FrSendMsg(label, CTL_TEXT_MSG_EFFECTS, kLabelEffects, nullptr);
            FrSetFont(label, r->labelFont);
            const float offered[2] = {0, 0};
            float size[2] = {};
            FrMeasure(label, offered, size);
            const float at[2] = {(n->width - size[0]) / 2, kNumberRise};
            FrMove(label, at);
            // The box takes the wider of digits and label. With digits 48 wide from -24 and a
            // label of 80, left becomes -40, so the run is -40 .. 40 and its middle is still 0.
            n->width = std::max(n->width, size[0]);
            // The box widened to the label: the digits stay on its middle.
            n->left = run.x + (run.width - n->width) / 2;
            n->height += size[1];
        }
    }
    // Comes last, because Place reads the model, its left edge and its size.
    n->Place();
}

// Runs when the decoded text arrives. Place registers the step message, so a text's 1.25 s begin
// here and not at its creation. An empty text returns early and is not placed.
void BuildText(AtModelText* t)
{
    if (!t->hasPlain || t->plain.empty()) return;
    // A text that arrives again replaces the model of the one before.
    HandleCloseSafe(t->model);
    t->model = nullptr;
    const float offered[4] = {0, 0, 32.0f * float(t->plain.size()), 32};
    float size[2] = {};
    FrMeasureText(t->frame, t->plain.c_str(), -1, offered, 1, -1, 0, nullptr, size);
    const float rect[4] = {0, 0, size[0], size[1]};
    TArray<HGrModel> models;
    FrBuildText(t->frame, t->plain.c_str(), -1, rect, 1, -1, kTextModelStyle, t->colour, nullptr, &models);
    if (models.Count() == 0) {
        LogMsg(LOG_LEVEL_ERROR, "AtModelText: a text that lays out into no model");
        return;
    }
    t->model = models[0];
    // Only the first model is kept, and the destructor closes it; the others must be closed here
    // or they would leak.
    for (uint32_t i = 1; i < models.Count(); ++i) HandleCloseSafe(models[i]);
    t->width = size[0];
    t->height = size[1];
    t->Place();
}

void CreateText(AtModelText* t, const TextRecord* r)
{
    t->agent = r->agent;
    t->colour = r->colour;
    t->font = r->font;
    t->source = r->source;
    t->curveSet = kSetText;
    FrSetFont(t->frame, r->font);
    // The text is only requested here. It comes back as FR_MSG_TEXT_READY, and until then the
    // floater has no model and is not in the live list.
    if (r->text != nullptr) FrRequestText(t->frame, r->text, 0);
}

// The messages both kinds share after their own.
uint32_t ModelFloatProc(AtModelFloat* m, const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_BUILD:
        if (const auto* build = reinterpret_cast<const FrBuildRecord*>(arg);
            build != nullptr && (build->layers & (1u << kModelLayer)) != 0 && m->model != nullptr) {
            HGrModel model = reinterpret_cast<HGrModel>(m->model);
            FrAddModels(m->frame, 1, &model, kModelLayer);
        }
        return 0;
    case FR_MSG_MEASURE:
        if (const auto* msg = reinterpret_cast<const FrMeasureMsg*>(arg); msg != nullptr && msg->size != nullptr) {
            // Measured at the placement scale and not at the current size factor, so the frame
            // keeps its size while the model grows and shrinks inside it.
            msg->size[0] = m->scale * m->width;
            msg->size[1] = m->scale * m->height;
        }
        return 0;
    case FR_MSG_STEP:
        if (arg != 0) m->Tick(reinterpret_cast<const FrStepMsg*>(arg)->smoothed);
        return 0;
    default:
        return AtBaseProc(record, arg, out);
    }
}

constexpr const char* kNoRecord = "AtModel: a model floater without its record";

} // namespace model_impl
} // namespace

float AtCurveValue(const float (*keys)[2], uint32_t n, float t, bool smooth)
{
    using namespace model_impl;
    if (n == 0) return 0;
    // The first key at or after t.
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (keys[mid][0] >= t)
            hi = mid;
        else
            lo = mid + 1;
    }
    const uint32_t i = lo;
    // Past the last key, or with only one key, the last value holds.
    if (i == n || n == 1) return keys[n - 1][1];
    const uint32_t k = i > 0 ? i - 1 : 0;
    // Before the first key the first value holds. At exactly the first key's time the code goes on
    // with u = 0 and gets the same value.
    if (t < keys[k][0]) return keys[k][1];
    const float span = keys[k + 1][0] - keys[k][0];
    // Two keys at the same time would divide by zero; the earlier one's value is taken instead.
    const float u = span != 0 ? (t - keys[k][0]) / span : 0;
    const float p1 = keys[k][1], p2 = keys[k + 1][1];
    // Height curve 0 at 0.625 s is halfway between 42.1 and 150, which gives about 96.05.
    if (!smooth) return p1 + u * (p2 - p1);
    // At either end of the curve the missing neighbour is replaced by the end key itself, so no
    // index leaves the array.
    const float p0 = keys[k > 0 ? k - 1 : 0][1];
    const float p3 = k + 2 < n ? keys[k + 2][1] : p2;
    const float c = (p2 - p0) / 2;
    const float b = 2 * p2 + p0 - (5 * p1 + p3) / 2;
    const float a = (3 * p1 - 3 * p2 + p3 - p0) / 2;
    // The cubic in nested form. It is p1 at u = 0 and p2 at u = 1, but in between it can leave the
    // range of the two keys, so callers clamp what must stay in bounds.
    return p1 + u * (c + u * (b + u * a));
}

float AtCurveSetValue(uint32_t set, uint32_t curve, float t)
{
    using namespace model_impl;
    ED_ASSERT(set < 3 && curve < 3);
    // Where the assertion does not stop the program, a set out of range falls back to the last
    // one.
    const CurveSet& s = kSets[std::min(set, 2u)];
    const Curve& c = curve == 0 ? s.size : curve == 1 ? s.alpha : s.height;
    return AtCurveValue(c.keys, c.count, t, c.smooth);
}

void AtNumberGlyphs(int32_t value, AtGlyphRun* out)
{
    using namespace model_impl;
    *out = AtGlyphRun{};
    if (value == 0) {
        out->count = 1;
        out->glyphs[0] = 0;
    } else {
        // In 64 bits: the magnitude of the lowest value does not fit 32
        // signed bits.
        const uint64_t magnitude = value < 0 ? uint64_t(-int64_t(value)) : uint64_t(value);
        // The count stops at five, so higher digits are dropped: 123456 shows as +23456.
        const uint32_t digits = magnitude < 10 ? 1 : magnitude < 100 ? 2 : magnitude < 1000 ? 3 : magnitude < 10000 ? 4 : 5;
        out->count = digits + 1;
        out->glyphs[0] = value < 0 ? 10 : 11;
        uint64_t rest = magnitude;
        // Fills from the right, lowest digit first. For -305 the glyphs are 10, 3, 0, 5, the width
        // is 64 and x is -32.
        for (uint32_t k = digits; k >= 1; --k) {
            out->glyphs[k] = uint32_t(rest % 10);
            rest /= 10;
        }
    }
    out->width = kGlyph * float(out->count);
    out->height = kNumberHeight;
    out->x = -kGlyph / 2 * float(out->count);
}

uint32_t AtNumberDigitFile(uint32_t colourMode, int32_t value, bool ownSide)
{
    using namespace model_impl;
    // A colour mode other than 0 decides alone. Only mode 0 looks at the value, and the side
    // matters only when that is zero or negative.
    if (colourMode == 2) return kDigitFiles[kDigitMode2];
    if (colourMode != 0) return kDigitFiles[kDigitMode1];
    if (value > 0) return kDigitFiles[kDigitPositive];
    return kDigitFiles[ownSide ? kDigitParty : kDigitNegative];
}

float AtModelPlaceScale(float textScale, uint32_t sizePref, bool hasAvatar, float distanceSquared)
{
    using namespace model_impl;
    // A text scale below 1 does not enlarge the floater. With text scale 1.25, preference 50 and a
    // squared distance of 1,000,000 the result is 0.8 x 1.1 x 1.0 = 0.88.
    float scale = textScale > 0 ? std::min(1 / textScale, 1.0f) : 1.0f;
    scale *= 0.7f + 0.8f * 0.01f * float(sizePref);
    if (hasAvatar) scale *= 1.1f - 0.3f * distanceSquared * 3.3333333e-7f;
    // The distance factor falls below zero for far agents, so the lower limit is applied after all
    // the factors.
    return std::max(scale, 0.5f);
}

AtModelFloat::~AtModelFloat()
{
    using namespace model_impl;
    HandleCloseSafe(model);
    model = nullptr;
    // Needed so that no later float is stacked against a deleted one. For a floater that was never
    // listed it removes nothing.
    AtFloatListRemove(this);
}

// Lays out at the placement scale, so the box other floats are compared with does not change as
// the size curve runs.
bool AtModelFloat::Update()
{
    using namespace model_impl;
    if (!Project()) return false;
    Layout(scale * width, scale * height);
    size[0] = scale * width;
    size[1] = scale * height;
    return true;
}

void AtModelFloat::Place()
{
    using namespace model_impl;
    bool avatar = agent != 0 && AvExists(agent);
    float d2 = 0;
    if (avatar) {
        Vec3 eye{}, target{}, at{};
        float fov = 0;
        GmCamGetView(&eye, &target, &fov);
        AvGetPosition(agent, &at);
        const float dx = at.x - eye.x, dy = at.y - eye.y, dz = at.z - eye.z;
        d2 = dx * dx + dy * dy + dz * dz;
    }
    scale = AtModelPlaceScale(FrGetTextScale(), PrefGetValue(kPrefSize), avatar, d2);
    // Follows the choice of scale, because the centring in SetModelScale depends on it.
    SetModelScale(kStartScale);
    flags |= AT_F_CHEST;
    if (Update()) Move();
    const std::vector<AtBase*>& live = AtFloatList();
    if (live.size() >= 2) {
        AtFloatStack(this, kStackGap);
    } else if (live.size() == 1) {
        const AtBox& b = live[0]->box;
        // A box of four zeros still has its initial value, so there is nothing to test for
        // overlap. The new floater then steps right by its own width and the gap, 48 + 10 = 58 for
        // a width of 48 at scale 1.
        if (b.x0 != 0 || b.y0 != 0 || b.x1 != 0 || b.y1 != 0) {
            AtFloatStack(this, kStackGap);
        } else {
            const float d = width * scale + kStackGap;
            box.x0 += d;
            box.x1 += d;
            offset[0] += d;
            position[0] += d;
        }
    }
    startOffset[0] = offset[0];
    // Tick adds the height curve to this start on every step. Adding to the current offset instead
    // would pile the heights up.
    startOffset[1] = offset[1];
    Hide();
    FrRegisterMsg(frame, FR_MSG_STEP);
    // A text that is placed again must not enter the list twice.
    if (!listed) AtFloatListAdd(this);
    listed = true;
    FrEnable(frame, 0);
}

void AtModelFloat::Tick(float dt)
{
    using namespace model_impl;
    // A text waits for its decoded text; a number whose digits did not load
    // still ends on time.
    if (model == nullptr && !listed) return;
    ED_ASSERT(curveSet < 3);
    const CurveSet& set = kSets[std::min(curveSet, 2u)];
    elapsed += dt;
    if (elapsed > set.duration) {
        FrDestroy(frame);
        return;
    }
    // The size curve is multiplied by the placement scale and kept from going negative, which
    // would mirror the model.
    sizeFactor = std::max(AtCurveValue(set.size.keys, set.size.count, elapsed, set.size.smooth) * scale, 0.0f);
    // The spline rises above its keys: between the two keys of 1.0 in alpha curve 0 it reaches
    // about 1.08, which is cut to 1.
    alpha = std::clamp(AtCurveValue(set.alpha.keys, set.alpha.count, elapsed, set.alpha.smooth), 0.0f, 1.0f);
    const float rise = AtCurveValue(set.height.keys, set.height.count, elapsed, set.height.smooth) * scale;
    // A number starts from -20, so at scale 0.88 its first offset is about 37 - 20 = 17.
    offset[1] = rise + startOffset[1];
    if (alpha == 0 || sizeFactor == 0) {
        // The floater also ends when it has become invisible. As above, the object may be gone
        // after the destroy, so the step stops here.
        FrDestroy(frame);
        return;
    }
    FrSetAlpha(frame, alpha);
    SetModelScale(sizeFactor);
    if (Update()) Move();
}

void AtModelFloat::SetModelScale(float factor)
{
    if (model == nullptr) return;
    // The box is scale x width wide; the model's run, factor x width, sits
    // on its centre (a number's digits are built around x = 0, a text from
    // x = 0 on).
    const float shift = scale * width / 2 - factor * (left + width / 2);
    GrTransIdentity(GR_STACK_MODEL);
    GrTransScaleTranslate(GR_STACK_MODEL, Vec3{factor, factor, factor}, Vec3{shift, 0, 0});
    GrModelSetTransform(reinterpret_cast<HGrModel>(model), 0);
}

void AtModelNumberStartup()
{
    using namespace model_impl;
    Resources& r = R();
    if (r.made) return;
    for (uint32_t i = 0; i < 5; ++i) {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdEncode(kDigitFiles[i], 0, name);
        HGrTexture texture = GrTextureLoad(name, kDigitLoadFlags);
        if (texture == nullptr) {
            LogMsg(LOG_LEVEL_ERROR, "AtModelNumber: digit picture %u does not load; its numbers show no digits", kDigitFiles[i]);
            // The entry stays null and the others keep their index; NumberModel returns no model
            // for it.
            continue;
        }
        r.digits[i] = GrMaterialCreate(1, &texture, &kDigitOp, &kDigitLayer, nullptr, nullptr, kDigitMaterialFlags, kDigitSort);
        HandleCloseSafe(texture);
    }
    r.icons = UiIconCreateImageList(UI_ICON_LIST_COMPRESSED);
    // Set even if some pictures failed, so loading is not tried again until a shutdown has cleared
    // it.
    r.made = true;
}

void AtModelNumberShutdown()
{
    using namespace model_impl;
    Resources& r = R();
    for (HGrMaterial& m : r.digits) {
        HandleCloseSafe(m);
        m = nullptr;
    }
    HandleCloseSafe(r.icons);
    // Numbers that outlive the shutdown see the null list and skip freeing their cell.
    r.icons = nullptr;
    r.made = false;
}

uint32_t AtModelNumberProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    using namespace model_impl;
    AtModelNumber* const m = AtLifeCycle<AtModelNumber, NumberRecord, CreateNumber>(record, arg, kNoRecord);
    if (m == nullptr) return 0;
    return ModelFloatProc(m, record, arg, out);
}

uint32_t AtModelTextProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    using namespace model_impl;
    AtModelText* const t = AtLifeCycle<AtModelText, TextRecord, CreateText>(record, arg, kNoRecord);
    if (t == nullptr) return 0;
    if (record->message == FR_MSG_TEXT_READY) {
        const auto* ready = reinterpret_cast<const FrTextReadyMsg*>(arg);
        // A null text must be caught here, since a string cannot be built from a null pointer. The
        // text is copied, so it does not depend on the message's memory.
        t->hasPlain = ready != nullptr && ready->text != nullptr;
        t->plain = t->hasPlain ? std::u16string(ready->text) : std::u16string();
        BuildText(t);
        return 0;
    }
    return ModelFloatProc(t, record, arg, out);
}
