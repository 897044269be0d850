// AvCharHealthBar: the health bar over a character and the selection
// marker (see the header for the resources and their lifetimes).
//
// The bar is four quads along y from -13.5 to 13.5: the left cap, the
// filled middle, the right cap and the empty rest. Layer 1 reads the bar
// texture's rows 2 (filled) and 3 (empty); layer 2 reads row 0 or 1 by the
// enlarged flag. The vertices are rebuilt only when the fill moves by
// 0.005 or more (or reaches 0), so a slowly regenerating bar does not
// rewrite its vertex set every frame.
#include "Engine/Agent/AvWeak.h"
#include "Engine/Agent/AvCharHealthBar.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Prop.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvMap.h"
#include "Engine/Agent/AvSeq.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"

// The engine is bound weakly: this library does not list it, and the
// avatar tests run without it.
AV_WEAK(GrDeviceExists);
AV_WEAK(GrDynasetCreate);
AV_WEAK(GrDynasetLockVertices);
AV_WEAK(GrDynasetUnlockVertices);
AV_WEAK(GrDynasetSetIndices);
AV_WEAK(GrGeosetCreate);
AV_WEAK(GrMaterialCreate);
AV_WEAK(GrTextureLoad);
AV_WEAK(GrModelCreate);
AV_WEAK(GrModelClone);
AV_WEAK(GrModelSetPartColor);
AV_WEAK(GrModelSetTransform);
AV_WEAK(GrTransPush);
AV_WEAK(GrTransPop);
AV_WEAK(GrTransIdentity);
AV_WEAK(GrTransLoadAxes);
AV_WEAK(GrTransScaleUniform);

namespace {

constexpr uint32_t kBarTexture = 95099;
constexpr uint32_t kMarkerTexture = 104587;
constexpr float kHalfLength = 13.5f;
constexpr float kHalfWidth = 1.5f;
constexpr float kCap = 0.015873017f;          // 1/63
constexpr float kCapFill = 0.031746034f;      // 2/63: below it the caps share the fill
constexpr float kRefill = 0.005f;
constexpr float kNear = 100.0f;
constexpr float kFar = 3000.0f;
constexpr float kEnlarged = 2.25f;
constexpr float kAbove = 16.0f;
constexpr float kMarkerAbove = 29.0f;
constexpr float kMarkerBob = 2.5f;
constexpr float kMarkerScale = 1.5f;
constexpr float kMarkerTurn = 8.0f;
constexpr float kMarkerHalf = 4.0f;
constexpr float kTwoPi = 6.2831855f;

// Two triangles for each quad, with indices rising by 4 from one quad to the next. The marker, a
// single quad, uses the first six.
const uint16_t kIndices[AV_CHAR_BAR_INDICES] = {0, 2, 1, 1, 2, 3, 4,  6,  5,  5,  6,  7,
                                                8, 10, 9, 9, 10, 11, 12, 14, 13, 13, 14, 15};

struct BarShared {
    // Records that AvCharBarCreate has run, even when nothing can be drawn and both handles stay
    // null.
    bool created = false;
    HGrMaterial material = nullptr;
    HGrModel marker = nullptr;
    float angle = 0;
};

BarShared& Shared()
{
    static BarShared s;
    return s;
}

bool CanDraw()
{
    // A weak function that was not linked has a null address, so each pointer is tested before
    // GrDeviceExists is called at the end; the order of the tests matters.
    return GrDeviceExists && GrDynasetCreate && GrDynasetLockVertices && GrDynasetUnlockVertices &&
           GrDynasetSetIndices && GrGeosetCreate && GrMaterialCreate && GrTextureLoad && GrModelCreate && GrModelClone &&
           GrModelSetPartColor && GrModelSetTransform && GrTransPush && GrTransPop && GrTransIdentity && GrTransLoadAxes &&
           GrTransScaleUniform && PropIsInteractive() && GrDeviceExists();
}

HGrTexture LoadTexture(uint32_t file)
{
    char16_t name[32];
    FileIdName(file, name);
    return GrTextureLoad(name, 0);
}

HGrMaterial MakeBarMaterial()
{
    HGrTexture texture = LoadTexture(kBarTexture);
    if (texture == nullptr) return nullptr;
    const HGrTexture textures[2] = {texture, texture};
    const uint32_t ops[2] = {0, 4};
    // Both layers use the same texture but read separate coordinate sets, which Quad fills
    // differently.
    const uint32_t coords[2] = {0, 1};
    HGrMaterial m = GrMaterialCreate(2, textures, ops, nullptr, coords, nullptr, 0, 0);
    HandleClose(texture);
    return m;
}

HGrModel MakeMarker()
{
    HGrTexture texture = LoadTexture(kMarkerTexture);
    if (texture == nullptr) return nullptr;
    const uint32_t op = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 0);
    HandleClose(texture);
    if (material == nullptr) return nullptr;
    const AvCharBarVertex quad[4] = {
        {0, -kMarkerHalf, kMarkerHalf, 0, 1, 0, 1},
        {0, -kMarkerHalf, -kMarkerHalf, 0, 0, 0, 0},
        {0, kMarkerHalf, kMarkerHalf, 1, 1, 1, 1},
        {0, kMarkerHalf, -kMarkerHalf, 1, 0, 1, 0},
    };
    HGrGeoset geoset = GrGeosetCreate(4, AV_CHAR_BAR_FORMAT, quad, 6, kIndices, 0);
    HGrModel model = geoset ? GrModelCreate(1, &geoset, &material, nullptr, nullptr) : nullptr;
    // The local handles are closed on success and failure alike; only the model is handed to the
    // caller, which must close it.
    if (geoset) HandleClose(geoset);
    HandleClose(material);
    return model;
}

// One quad: start a, texture start b, width c, texture row r.
void Quad(float a, float b, float c, float r, uint32_t enlarged, AvCharBarVertex* v)
{
    // Positions are fractions of the bar's length of 27: 0 lands at -13.5, 0.5 at 0 and 1 at 13.5.
    const float y0 = a * 27.0f - kHalfLength, y1 = (a + c) * 27.0f - kHalfLength;
    const float u0 = (b * 252.0f + 2.0f) / 256.0f, u1 = u0 + c * 252.0f / 256.0f;
    // The second layer follows the quad's place on the bar, while the first follows b. They differ
    // only for the right cap, which takes its picture from the end of the row wherever the fill
    // stops.
    const float w0 = (a * 252.0f + 2.0f) / 256.0f, w1 = w0 + c * 252.0f / 256.0f;
    // Each row is a quarter of the texture's height, inset by 2/128 at both edges: row 2 runs from
    // 66/128 to 94/128.
    const float v0 = (r * 32.0f + 2.0f) / 128.0f, v1 = v0 + 0.21875f;
    const float e = static_cast<float>(enlarged);
    const float s0 = (e * 32.0f + 2.0f) / 128.0f, s1 = s0 + 0.21875f;
    v[0] = {0, y0, kHalfWidth, u0, v0, w0, s0};
    v[1] = {0, y0, -kHalfWidth, u0, v1, w0, s1};
    v[2] = {0, y1, kHalfWidth, u1, v0, w1, s0};
    v[3] = {0, y1, -kHalfWidth, u1, v1, w1, s1};
}

void Rebuild(CCharAvatar* c)
{
    AvCharBarBuildVertices(c->barFill, c->barEnlarged, c->barVertices);
    c->barBuilt = 1;
    // Without a vertex set the vertices are still kept in the character, so the fill logic works
    // when nothing can be drawn.
    if (c->barVertexSet == nullptr) return;
    void* out = GrDynasetLockVertices(c->barVertexSet, AV_CHAR_BAR_VERTICES);
    std::memcpy(out, c->barVertices, sizeof c->barVertices);
    // The bounds span the full bar for any fill, because the empty quad covers whatever the filled
    // ones leave.
    const Vec3 low{0, -kHalfLength, -kHalfWidth}, high{0, kHalfLength, kHalfWidth};
    GrDynasetUnlockVertices(c->barVertexSet, &low, &high);
}

// The model transform is the rows alone: loading the axes multiplies them
// onto the stack's top, which holds whatever the last model placed there.
void Place(HGrModel model, const Vec4 rows[3], float scale)
{
    GrTransPush(2);
    GrTransIdentity(2);
    GrTransLoadAxes(2, rows[0], rows[1], rows[2]);
    GrTransScaleUniform(2, scale);
    GrModelSetTransform(model, 0);
    GrTransPop(2, 1);
}

} // namespace

void AvCharBarBuildVertices(float fill, uint32_t enlarged, AvCharBarVertex out[AV_CHAR_BAR_VERTICES])
{
    // Below 2/63 the caps split the fill and the middle has no width: 0.02 gives two caps of 0.01.
    // At 0.5 the caps take about 0.016 each, the middle 0.468, and the empty part starts at 0.5.
    const float k = fill >= kCapFill ? kCap : fill / 2.0f;
    Quad(0, 0, k, 2, enlarged, out);
    Quad(k, k, fill - 2.0f * k, 2, enlarged, out + 4);
    Quad(fill - k, 1.0f - k, k, 2, enlarged, out + 8);
    Quad(fill, fill, 1.0f - fill, 3, enlarged, out + 12);
}

const uint16_t* AvCharBarIndices()
{
    return kIndices;
}

void AvCharBarCreate()
{
    BarShared& s = Shared();
    ED_ASSERT(!s.created);
    // Set before the drawing check, so that AvCharBarDestroy may be called even when no resources
    // were made.
    s.created = true;
    s.angle = 0;
    if (!CanDraw()) return;
    s.material = MakeBarMaterial();
    s.marker = MakeMarker();
}

void AvCharBarDestroy()
{
    BarShared& s = Shared();
    ED_ASSERT(s.created);
    if (s.material) HandleClose(s.material);
    if (s.marker) HandleClose(s.marker);
    // Clears the closed handles and the flag, so that AvCharBarCreate can run again.
    s = BarShared{};
}

void AvCharBarAdvanceMarker(float seconds)
{
    BarShared& s = Shared();
    // The angle advances by 8 radians a second, so one full bob takes about 0.785 s. The remainder
    // keeps it within one turn, where a growing float would lose precision.
    s.angle = std::fmod(s.angle + kMarkerTurn * seconds, kTwoPi);
}

float AvCharBarMarkerAngle()
{
    return Shared().angle;
}

void AvCharBarInitDisplay(CCharAvatar* c)
{
    c->barFill = 1.0f;
    c->barEnlarged = 0;
    const BarShared& s = Shared();
    if (s.material != nullptr && CanDraw()) {
        c->barVertexSet = GrDynasetCreate(AV_CHAR_BAR_FORMAT, 0);
        if (c->barVertexSet) {
            GrDynasetSetIndices(c->barVertexSet, AV_CHAR_BAR_INDICES, kIndices);
            HGrMaterial material = s.material;
            c->barModel = GrModelCreate(1, &c->barVertexSet, &material, nullptr, nullptr);
        }
        if (s.marker) c->barMarker = GrModelClone(s.marker);
    }
    // Runs with or without a model, so that barVertices match the full starting fill and later
    // changes have something to be compared with.
    Rebuild(c);
}

void AvCharBarReleaseDisplay(CCharAvatar* c)
{
    // Nulling each handle makes a second release harmless, and clearing barBuilt below forces the
    // next change of fill or size to rebuild.
    for (HHandle* h : {&c->barModel, &c->barMarker, &c->barVertexSet}) {
        if (*h) HandleClose(*h);
        *h = nullptr;
    }
    c->barBuilt = 0;
}

void AvCharBarSetFill(CCharAvatar* c, float fill)
{
    // A NaN fill from a broken bar reads as empty.
    fill = std::isnan(fill) ? 0.0f : std::fmin(std::fmax(fill, 0.0f), 1.0f);
    // The comparison is with the fill the vertices show, so a slow drift
    // still rebuilds once it adds up to the step.
    const bool rebuild = std::fabs(fill - c->barFill) >= kRefill || (fill == 0.0f && c->barFill != 0.0f);
    // barFill stays as drawn when a change is skipped. From 0.500, a fill of 0.503 is ignored and
    // 0.506 rebuilds, measured from 0.500 and not from 0.503.
    if (!rebuild && c->barBuilt) return;
    c->barFill = fill;
    Rebuild(c);
}

void AvCharBarSetEnlarged(CCharAvatar* c, uint32_t enlarged)
{
    // Reduced to 0 or 1 because Quad uses the number as a texture row.
    enlarged = enlarged ? 1 : 0;
    if (enlarged == c->barEnlarged && c->barBuilt) return;
    c->barEnlarged = enlarged;
    Rebuild(c);
}

void AvCharBarPaint(CCharAvatar* c, uint32_t colour)
{
    if (c->barModel) GrModelSetPartColor(c->barModel, 0, colour);
    if (c->barMarker) GrModelSetPartColor(c->barMarker, 0, colour);
}

uint32_t AvCharBarWanted(const CCharAvatar* c)
{
    if (c->state & (AV_CHAR_OWN | AV_CHAR_DEAD)) return 0;
    if (AvMapGetInstanceType() == 0) return 0;
    const float d = AvCameraDistance(c->position);
    // The bar shows from 100 to 3000, both included. The negated test also refuses a NaN distance.
    if (!(d >= kNear && d <= kFar)) return 0;
    if (!AvManagerDisplayActive()) return 0;
    const bool marked = (c->flags & (AV_FLAG_HOVER | AV_FLAG_SELECTED | AV_FLAG_TARGETED)) != 0;
    const float health = std::fmin(c->copy.bars[1].valueA, c->copy.bars[1].valueB);
    // An unmarked character at full health has no bar; being hovered, selected or targeted is
    // enough to show one.
    return marked || health < 1.0f ? 1 : 0;
}

void AvCharBarRows(const Vec3& p, float dx, float dy, Vec4 rows[3])
{
    // The second column, where the bar's length points, is (dy, -dx), at right angles to the
    // camera's ground direction. For direction (0, 1) the bar lies along x. The last column holds
    // the position.
    rows[0] = {-dx, dy, 0, p.x};
    rows[1] = {-dy, -dx, 0, p.y};
    // Up is towards smaller z, so the offset is subtracted and the model's own z axis is turned
    // over.
    rows[2] = {0, 0, -1, p.z - kAbove};
}

void AvCharBarDraw(CCharAvatar* c, TArray<HHandle>* drawList)
{
    if (!AvCharBarWanted(c)) return;
    const bool enlarged = (c->flags & (AV_FLAG_HOVER | AV_FLAG_SELECTED | AV_FLAG_TARGETED)) != 0;
    AvCharBarSetEnlarged(c, enlarged ? 1 : 0);
    if (c->barModel == nullptr) return;
    const Vec3 p{c->position.x, c->position.y, c->position.z - c->Height()};
    const Vec2& ground = AvCameraGetDirection2D();
    Vec4 rows[3];
    AvCharBarRows(p, ground.x, ground.y, rows);
    Place(c->barModel, rows, enlarged ? kEnlarged : 1.0f);
    // The list gets a handle of its own, and the character keeps barModel for the next draw.
    drawList->Add(HandleDuplicate(c->barModel));
    if (!(c->flags & AV_FLAG_SELECTED) || c->barMarker == nullptr) return;
    // The rows are reused with only the height changed: the marker swings between 26.5 and 31.5
    // above the point at the character's height.
    rows[2].w = p.z - kMarkerAbove + kMarkerBob * std::sin(AvCharBarMarkerAngle());
    Place(c->barMarker, rows, kMarkerScale);
    drawList->Add(HandleDuplicate(c->barMarker));
}
