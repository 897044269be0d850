// CompassTarget: see the header.
#include "Products/Kv/Windows/World/CompassTarget.h"
#include "Products/Kv/Windows/World/GmMapLayers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvSelect.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/UiCtl/UiApi.h"


namespace {

constexpr uint32_t kMaterialFlags = 992;
constexpr uint32_t kDotFormat = 0x109;
constexpr uint32_t kDotTextureFlags = 32, kDotOp = 7, kDotLayerFlags = 482, kDotSort = 10;
constexpr uint32_t kArrowTextureFlags = 16, kArrowOp = 7, kArrowLayerFlags = 2458, kArrowSort = 11;
constexpr uint32_t kRingTextureFlags = 32, kRingOp = 4, kRingLayerFlags = 2458, kRingSort = 11;
constexpr uint32_t kBurstTextureFlags = 0, kBurstOp = 4, kBurstLayerFlags = 410, kBurstSort = 0;
constexpr uint32_t kRenderLayer = 6;
constexpr uint32_t kDotContent = 4, kArrowContent = 8, kBurstContent = 4;
constexpr uint32_t kRingColour = 0xFFFFFF00;
// Just short of half the texture's height (0.5 - 1/64): a dot's quad samples v from 0 at its top
// edge to this at its bottom edge.
constexpr float kDotV = 0.484375f;
constexpr float kBounds = 256.0f;
// 16-bit indices reach four vertices for this many dots.
// The rim arrow pulses between 1.4 and 1.6, the on-disc one between 0.8 and 1.2.
constexpr float kRimPulse = 1.5f, kRimPulseDepth = 0.1f, kRimPulseRate = 12.0f;
// Both pulse rates are whole numbers, so the sine stays continuous when the phase wraps at 2 pi.
// With the phase moving pi/8 a second, the rim arrow pulses once in 4/3 seconds and the on-disc
// one once in 2.
constexpr float kDiscPulse = 1.0f, kDiscPulseDepth = 0.2f, kDiscPulseRate = 8.0f;
// 255 / COMPASS_ARROW_FADE, so the alpha reaches 255 just where the fade zone ends. Change the two
// together.
constexpr float kFadeSlope = 2510.7693f;
constexpr float kTwoPi = 6.2831855f;
// The burst: its spring's smoothing time, the scale's two targets, the
// half second of growth, the parts' turns over its second and the second
// part's size.
constexpr float kBurstSmoothing = 0.5f, kBurstGrow = 0.5f, kBurstLife = 1.0f;
// Also the scale a CompassBurst starts from, so the burst shrinks back to its starting size
// without ever aiming at a zero scale.
constexpr float kBurstSmall = 0.0001f;
// The two parts turn against each other: -0.9 pi (162 degrees) and 1.5 pi (270 degrees) in the
// burst's second.
constexpr float kBurstTurn0 = -2.8274336f, kBurstTurn1 = 4.712389f, kBurstOuter = 1.65f;
constexpr float kBurstOpacity = 0.85f;
constexpr uint32_t kBurstRgb = 0xFF8019u;

// Marks "no quest target" in questPosition; Tick tests it with isfinite before it touches the
// arrow.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Returns a string of its own, so a caller may pass c_str() of the result straight into a call:
// the temporary lives until that full expression ends.
std::u16string IdName(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(id, name);
    return name;
}

// A dot vertex: position, colour, one texture set.
struct DotVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
// The locked vertex memory is written through this struct, so its size must match kDotFormat: 12
// bytes of position, 4 of colour, 8 of texture coordinates.
static_assert(sizeof(DotVertex) == 24, "the dot vertex's layout");

// A square (-half .. half) with one texture of an image file.
HGrModel TexturedQuad(uint32_t file, uint32_t textureFlags, uint32_t op, uint32_t layerFlags, uint32_t sortOrder,
                      float half = 0.5f)
{
    // Each step runs only if the one before it gave a handle, so any failure ends in a null model.
    // The users of these models test for null and carry on without that part.
    HGrTexture texture = GrTextureLoad(IdName(file).c_str(), textureFlags);
    HGrMaterial material =
        texture != nullptr ? GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, kMaterialFlags, sortOrder)
                           : nullptr;
    HandleCloseSafe(texture);
    // Centred on the origin, so Place turns the quad about its middle. With half 0.5 the scale
    // given to Place is the full side; with half 1 it is half the side.
    const float rect[4] = {-half, -half, half, half};
    HGrModel model = material != nullptr ? GrBuildQuadModel(rect, 0, 0, material) : nullptr;
    HandleCloseSafe(material);
    if (model != nullptr) GrModelSetLayer(model, kRenderLayer);
    return model;
}

// A model's transform: translate, uniform scale, then a turn by angle about
// (0, 0, -1) as the engine's rotation makes it (counter-clockwise on the
// frame, whose y runs up), in one load.
void Place(HGrModel model, float x, float y, float scale, float angle = 0)
{
    if (model == nullptr) return;
    // The scale is folded into the rotation terms but not into x and y, so the position is in
    // frame units whatever the scale. For angle pi/2 and scale 2 the corner (1, 0) lands at (x, y
    // + 2).
    const float c = std::cos(angle) * scale, s = std::sin(angle) * scale;
    GrTransPush(GR_STACK_MODEL);
    GrTransIdentity(GR_STACK_MODEL);
    GrTransLoadAxes(GR_STACK_MODEL, Vec4{c, -s, 0, x}, Vec4{s, c, 0, y}, Vec4{0, 0, scale, 0});
    GrModelSetTransform(model, 0);
    GrTransPop(GR_STACK_MODEL, 1);
}

// A model's texture transform: a translation in u, then a scale.
void TextureWindow(HGrModel model, float u, float su, float sv)
{
    // The offset is not scaled: u runs over u .. u + su. With u = 0.5 and su = 0.5 the quad shows
    // the right half of its texture. Push and pop leave the texture stack as the caller had it.
    if (model == nullptr) return;
    GrTransPush(GR_STACK_TEXTURE);
    GrTransIdentity(GR_STACK_TEXTURE);
    GrTransTranslate(GR_STACK_TEXTURE, Vec3{u, 0, 0});
    GrTransScale(GR_STACK_TEXTURE, su, sv, 1);
    GrModelSetTexTransform(model, 0);
    GrTransPop(GR_STACK_TEXTURE, 1);
}

// The shorter side, so dots, ring and arrow stay square when the disc's rectangle is not.
float DiscSize(const CompassRect& d) { return std::fmin(d.x1 - d.x0, d.y1 - d.y0); }

} // namespace

// Halves the three colour channels in one shift. The mask drops the bit each byte receives from
// its neighbour, and the alpha is put back whole: 0xFF8040FF shifts to 0x7FC0207F and ends as
// 0xFF40207F.
uint32_t CompassDotColour(uint32_t colour, uint32_t style)
{
    if ((style & COMPASS_DOT_DIMMED) == 0) return colour;
    return (colour & 0xFF000000u) | ((colour >> 1) & 0x007F7F7Fu);
}

// The rate is pi/8, so a full turn takes 16 seconds. 2 pi is added at most once, which is enough
// for a starting phase of 0 or more and a dt of up to 16 seconds. Phase 0.1 after half a second
// gives 0.1 - 0.196 + 6.283 = 6.187.
float CompassArrowPhase(float phase, float dt)
{
    phase -= dt * COMPASS_PHASE_RATE;
    if (phase < 0) phase += kTwoPi;
    return phase;
}

// Works in shares of the disc: the world offset is scaled, then turned so that the view direction
// d points up the frame. With d = (0, 1) the offset is unchanged; with d = (1, 0) a target ahead
// at (r, 0) comes out at (0, r). The quest position must be finite, which Tick checks first.
CompassArrow CompassArrowPlace(const Vec2& quest, const Vec2& centre, const Vec2& d, const CompassRect& disc, float phase)
{
    Vec2 r = {(quest.x - centre.x) * COMPASS_SCALE, (quest.y - centre.y) * COMPASS_SCALE};
    // The arguments are the turned offset's y and x, so this is the target's direction as seen on
    // the frame, counter-clockwise from its right-hand side.
    float angle = std::atan2(r.x * d.x + r.y * d.y, r.x * d.y - r.y * d.x);
    const float g = r.x * r.x + r.y * r.y;
    const float len = std::sqrt(g);
    CompassArrow a = {};
    // Out of reach: the offset is shortened to the rim along its own direction. The length is
    // above COMPASS_RIM here, so the division cannot meet zero; the other branch, where the target
    // may sit exactly at the centre, does not divide.
    if (g > COMPASS_RIM * COMPASS_RIM) {
        a.rim = true;
        r = {r.x * COMPASS_RIM / len, r.y * COMPASS_RIM / len};
        a.alpha = 255;
        a.pulse = kRimPulse + kRimPulseDepth * std::sin(kRimPulseRate * phase);
    } else {
        a.rim = false;
        // Rises in line with the distance from 0 at the centre: at 0.05 it is floor(125.5) = 125.
        // From COMPASS_ARROW_FADE outwards the arrow is opaque.
        a.alpha = len < COMPASS_ARROW_FADE ? uint32_t(std::floor(len * kFadeSlope)) : 255;
        // Only the on-disc arrow spins. The phase counts down, so it turns clockwise; the rim
        // arrow keeps the plain angle because it has to point at the target.
        angle += phase;
        a.pulse = kDiscPulse + kDiscPulseDepth * std::sin(kDiscPulseRate * phase);
    }
    a.angle = angle;
    const float s = DiscSize(disc);
    // Adding 0.5 moves the origin from the disc's middle to its corner before scaling to frame
    // units.
    a.point = {(r.x * d.y - r.y * d.x + 0.5f) * s, (r.x * d.x + r.y * d.y + 0.5f) * s + disc.y0};
    return a;
}

// The age moves first, so the tick that reaches half a second already aims at the small scale.
// Velocity is carried between ticks, which lets the turn from growing to shrinking run smoothly.
void CompassBurstStep(CompassBurst* b, float dt)
{
    b->age += dt;
    const float target = b->age < kBurstGrow ? 1.0f : kBurstSmall;
    // The compass's damped spring, on one axis.
    CompassSpring spring;
    spring.centre = {b->scale, 0};
    spring.velocity = {b->velocity, 0};
    // The y axis starts at 0 and aims at 0, so only x carries the scale.
    CompassFollow(&spring, Vec2{target, 0}, dt, kBurstSmoothing);
    b->scale = spring.centre.x;
    b->velocity = spring.velocity.x;
}

// A ramp, a plateau and a ramp: age 0.05 gives half strength and alpha 108, age 0.5 gives 216, age
// 0.95 gives 108 again. Ages beyond the burst's life count as its end.
uint32_t CompassBurstAlpha(float age)
{
    const float b = std::min(age, kBurstLife);
    float f = b <= 0.1f ? 10 * b : (b <= 0.9f ? 1.0f : 1 - 10 * (b - 0.9f));
    // Rounding can leave the ramps slightly outside 0 .. 1; a negative value must not reach the
    // conversion to unsigned.
    f = std::clamp(f, 0.0f, 1.0f);
    return uint32_t(std::floor(f * kBurstOpacity * 255));
}

// The colour constant has no alpha bits, so the two can simply be joined: age 0.5 gives
// 0xD8FF8019.
uint32_t CompassBurstColour(float age) { return CompassBurstAlpha(age) << 24 | kBurstRgb; }

// The burst frame ----------------------------------------------------------------------------------

namespace {

// One per burst frame, allocated on attach, kept in the frame's parameter slot and freed on
// detach. It owns the two part models.
struct BurstInstance {
    float base = COMPASS_BURST_SIZE;
    HFrame frame = 0;
    HGrModel parts[2] = {};
    CompassBurst state;
};

// One square from -1 to 1 over the whole burst texture.
HGrModel BurstPart()
{
    // The quad is 2 units wide, so at a scale of 65 it covers 130 units, twice the burst frame's
    // own side.
    return TexturedQuad(COMPASS_BURST_FILE, kBurstTextureFlags, kBurstOp, kBurstLayerFlags, kBurstSort, 1);
}

// Destroying the frame has to stay the last step: its detach deletes b, so nothing may read b
// afterwards.
void BurstTick(BurstInstance* b, float dt)
{
    CompassBurstStep(&b->state, dt);
    // Held at one second, so the last tick, which can overshoot, does not turn the parts past
    // their end angles. At half a second they stand at -1.41 and 2.36 radians.
    const float turn = std::min(b->state.age, kBurstLife);
    const uint32_t colour = CompassBurstColour(b->state.age);
    float size[2] = {0, 0};
    // Asked on each tick, so the parts stay in the middle of the frame if its size changes.
    FrGetGeometry(b->frame, nullptr, size, nullptr, nullptr);
    const float scale = b->base * b->state.scale;
    Place(b->parts[0], size[0] / 2, size[1] / 2, scale, turn * kBurstTurn0);
    Place(b->parts[1], size[0] / 2, size[1] / 2, scale * kBurstOuter, turn * kBurstTurn1);
    for (HGrModel part : b->parts)
        if (part != nullptr) GrModelSetColor(part, colour);
    if (b->state.age > kBurstLife) FrDestroy(b->frame);
}

} // namespace

// The parameter slot is 0 until attach has stored the instance and again after detach, so the
// other messages test b before using it.
uint32_t CompassQuestEffectProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    auto* const b = record->param != nullptr ? reinterpret_cast<BurstInstance*>(*record->param) : nullptr;
    switch (record->message) {
    case FR_MSG_ATTACH: {
        // Two steps of indirection: arg points at the creation parameter, and that parameter is
        // itself the pointer to the base size. The float is copied into the instance during
        // attach.
        const auto* const param = reinterpret_cast<const uintptr_t*>(arg);
        const auto* const base = param != nullptr ? reinterpret_cast<const float*>(*param) : nullptr;
        const uint32_t result = FrCallBaseProc(record, arg, out);
        auto* const made = new BurstInstance;
        if (base != nullptr) made->base = *base;
        made->frame = record->frame;
        made->parts[0] = BurstPart();
        made->parts[1] = BurstPart();
        *record->param = reinterpret_cast<uintptr_t>(made);
        FrRegisterMsg(record->frame, FR_MSG_FRAME_TIME);
        FrSetMouseFlags(record->frame, 0, ~0u);
        return result;
    }
    case FR_MSG_DETACH:
        if (b != nullptr) {
            // The models are released before the instance that holds them. Clearing the slot
            // afterwards keeps a late message from finding a deleted instance.
            for (HGrModel& part : b->parts) HandleCloseSafe(part);
            delete b;
        }
        *record->param = 0;
        return FrCallBaseProc(record, arg, out);
    case FR_MSG_BUILD: {
        const uint32_t result = FrCallBaseProc(record, arg, out);
        if (b != nullptr)
            for (HGrModel part : b->parts)
                if (part != nullptr) FrAddModels(record->frame, 1, &part, kBurstContent);
        return result;
    }
    case FR_MSG_FRAME_TIME:
        // No time record counts as zero seconds: the burst is placed again but does not age.
        if (b != nullptr) BurstTick(b, arg != 0 ? *reinterpret_cast<const float*>(arg) : 0.0f);
        return 0;
    default: return FrCallBaseProc(record, arg, out);
    }
}

// The agent layer ----------------------------------------------------------------------------------

CompassTarget::CompassTarget(HFrame f, const CompassRect& d) : frame(f), disc(d), questPosition{kInf, kInf}
{
    // The layer still works if art fails to load: the model concerned stays null and is skipped in
    // Build and Tick.
    HGrTexture texture = GrTextureLoad(IdName(COMPASS_DOT_FILE).c_str(), kDotTextureFlags);
    uint32_t op = kDotOp, layerFlags = kDotLayerFlags;
    HGrMaterial material =
        texture != nullptr ? GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, kMaterialFlags, kDotSort)
                           : nullptr;
    HandleCloseSafe(texture);
    dots = GrDynasetCreate(GrFvf(kDotFormat), 0);
    // The dot model draws straight from the dynaset, so Tick only has to refill vertices and
    // indices and never rebuilds the model.
    HGrGeoset geoset = reinterpret_cast<HGrGeoset>(dots);
    dotModel = dots != nullptr && material != nullptr ? GrModelCreate(1, &geoset, &material, nullptr, nullptr) : nullptr;
    HandleCloseSafe(material);
    if (dotModel != nullptr) {
        GrModelSetLayer(dotModel, kRenderLayer);
        // Identity placement, because Tick writes the dot vertices in frame units already.
        Place(dotModel, 0, 0, 1);
    }
    arrow = TexturedQuad(COMPASS_QUEST_FILE, kArrowTextureFlags, kArrowOp, kArrowLayerFlags, kArrowSort);
    ring = TexturedQuad(COMPASS_RING_FILE, kRingTextureFlags, kRingOp, kRingLayerFlags, kRingSort);
    // Must follow the creation of ring and arrow, since it sets their transforms.
    SetDisc(d);
    TextureWindow(ring, 0, 0.5f, 0.5f);
    // Colour 0 has no alpha and hides the ring until a tick finds the agent to mark.
    if (ring != nullptr) GrModelSetColor(ring, 0);
    uint32_t active = 0, map = 0;
    ChCliPlace marker = {};
    // A quest that is already active when the compass appears gets its arrow without burst or
    // sound. A marker with no finite position counts as no target.
    if (CharCliGetActiveQuest(&active, &marker, &map) != 0 && std::isfinite(marker.x) && std::isfinite(marker.y))
        ShowQuest(int32_t(active), Vec2{marker.x, marker.y}, false);
    else
        HideQuest();
}

CompassTarget::~CompassTarget()
{
    // The dot model is released before the dynaset it was built on. The burst needs nothing here:
    // it is a child frame and frees its own models on detach.
    HandleCloseSafe(dotModel);
    HandleCloseSafe(arrow);
    HandleCloseSafe(ring);
    HandleCloseSafe(dots);
}

void CompassTarget::SetDisc(const CompassRect& d)
{
    // Sets sizes only; both models sit at the frame's origin until the next tick places them.
    // CompassWindow runs a tick at the end of each build, so this is not seen.
    disc = d;
    const float s = DiscSize(d);
    Place(ring, 0, 0, s * COMPASS_DOT_HALF);
    Place(arrow, 0, 0, s * COMPASS_ARROW_SIZE);
}

void CompassTarget::Build(HFrame f)
{
    // Runs on each build of the compass frame, since a build collects the frame's models anew.
    if (dotModel != nullptr) FrAddModels(f, 1, &dotModel, kDotContent);
    if (ring != nullptr) FrAddModels(f, 1, &ring, kDotContent);
    if (arrow != nullptr) FrAddModels(f, 1, &arrow, kArrowContent);
}

void CompassTarget::Tick(const Vec2& c, const Vec2& d, float dt)
{
    centre = c;
    const float w = disc.x1 - disc.x0, h = disc.y1 - disc.y0, s = DiscSize(disc), y0 = disc.y0;
    // While observing, the ring follows the watched agent rather than the selection.
    ringed = MsCliIsObserving() ? AvGetControlledAgent() : AvSelectGetCurrent();
    // Hidden first and shown again only if the agent turns up among this tick's dots, so a
    // deselected or distant agent loses its ring at once.
    if (ring != nullptr) GrModelSetColor(ring, 0);

    uint32_t counts[MAP_AGENT_PASSES] = {};
    // The callback decides whether an agent is within reach and gives its point in the disc.
    // Agents and positions come back in pass order with a count per pass, which the loop below
    // relies on.
    MapCollectAgentDots(&collected, &agents, &positions, counts, "Compass", [&](uint32_t agent, Vec2* at) {
        Vec3 p;
        AvGetPosition(agent, &p);
        const float a = (p.x - c.x) * COMPASS_SCALE, b = (p.y - c.y) * COMPASS_SCALE;
        // Written as a negated "within", so a position that is not a number is refused as well.
        if (!(a * a + b * b <= COMPASS_RIM * COMPASS_RIM)) return false;
        *at = Vec2{(a * d.y - b * d.x + 0.5f) * w, (a * d.x + b * d.y + 0.5f) * h};
        return true;
    });

    const uint32_t total = agents.Count();
    const float m = s * COMPASS_DOT_HALF;
    if (dots != nullptr) {
        // May give null, with no agents for one. The loop still runs then, because the ring is
        // placed from it too.
        auto* const vertices = static_cast<DotVertex*>(GrDynasetLockVertices(dots, 4 * total));
        uint32_t written = 0, at = 0;
        for (uint32_t pass = 0; pass < MAP_AGENT_PASSES; ++pass) {
            const uint32_t style = kMapAgentPasses[pass].style;
            // Dots of the second style take the texture's right half, u from 0.5 to 1.
            const float u0 = (style & COMPASS_DOT_SECOND) != 0 ? 0.5f : 0.0f, u1 = u0 + 0.5f;
            for (uint32_t i = 0; i < counts[pass]; ++i, ++at) {
                const float x = positions[at].x, y = positions[at].y + y0;
                uint32_t colour = 0;
                AvGetCharColor(&colour, agents[at], 0);
                colour = CompassDotColour(colour, style);
                if (vertices != nullptr) {
                    // Corner order: top left, top right, bottom left, bottom right, with y running
                    // up. The index pattern below depends on it.
                    vertices[written++] = {x - m, y + m, 0, colour, u0, 0};
                    vertices[written++] = {x + m, y + m, 0, colour, u1, 0};
                    vertices[written++] = {x - m, y - m, 0, colour, u0, kDotV};
                    vertices[written++] = {x + m, y - m, 0, colour, u1, kDotV};
                }
                // An agent collected by two passes comes here twice; the later pass wins, so the
                // ring's symbol half matches the dot drawn on top.
                if (agents[at] == ringed && ringed != 0 && ring != nullptr) {
                    // The ring's quad has side 1, so it is 3m wide against the dot's 2m: on a disc
                    // of 256, m is 6, the dot 12 and the ring 18.
                    Place(ring, x, y, 3 * m);
                    TextureWindow(ring, u0, 0.5f, 0.5f);
                    GrModelSetColor(ring, kRingColour);
                }
            }
        }
        // Unlocked however many were written: no dots give no memory, and a
        // set left locked would fail the next frame's lock.
        ED_ASSERT_MSG(vertices == nullptr || written == 4 * total, "CompassTarget");
        // A constant box is passed instead of measuring the vertices each frame.
        const Vec3 low = {0, 0, 0}, high = {kBounds, kBounds, kBounds};
        GrDynasetUnlockVertices(dots, &low, &high);
        std::vector<uint16_t> indices;
        indices.reserve(size_t(total) * 6);
        // Two triangles per dot; the second dot gets 4, 5, 6 and 6, 5, 7. Indices have 16 bits,
        // which reaches 65536 vertices or 16384 dots.
        for (uint32_t a = 0; a < 4 * total; a += 4)
            for (uint16_t k : {0, 1, 2, 2, 1, 3}) indices.push_back(uint16_t(a + k));
        // Also called with an empty list, so that last frame's dots do not stay when nobody is in
        // reach.
        GrDynasetSetIndices(dots, uint32_t(indices.size()), indices.data());
    }

    // With no target the phase stands still, and the next arrow resumes from there.
    if (!std::isfinite(questPosition.x) || !std::isfinite(questPosition.y) || arrow == nullptr) return;
    phase = CompassArrowPhase(phase, dt);
    const CompassArrow a = CompassArrowPlace(questPosition, c, d, disc, phase);
    TextureWindow(arrow, a.rim ? 0.5f : 0.0f, 0.5f, 1);
    GrModelSetColor(arrow, a.alpha << 24 | 0xFFFFFFu);
    Place(arrow, a.point.x, a.point.y, s * a.pulse * COMPASS_ARROW_SIZE, a.angle);
    // The burst follows the arrow, centred on it: an arrow at (100, 80) puts the 65-unit frame at
    // (67.5, 47.5).
    if (const HFrame burst = FrGetChildById(frame, COMPASS_BURST_CHILD); burst != 0) {
        const float pos[2] = {a.point.x - COMPASS_BURST_SIZE / 2, a.point.y - COMPASS_BURST_SIZE / 2};
        const float size[2] = {COMPASS_BURST_SIZE, COMPASS_BURST_SIZE};
        FrSetPos(burst, pos, size);
    }
}

// Only stores the target and makes the arrow visible; the next Tick works out its place, alpha and
// pulse, and moves the burst onto it.
void CompassTarget::ShowQuest(int32_t id, const Vec2& position, bool burst)
{
    quest = id;
    questPosition = position;
    if (arrow != nullptr) GrModelSetColor(arrow, 0xFFFFFFFFu);
    if (!burst) return;
    // A running burst is replaced, not reused: the new frame starts at age 0, and only one child
    // holds the burst's id.
    if (const HFrame old = FrGetChildById(frame, COMPASS_BURST_CHILD); old != 0) FrDestroy(old);
    // Static because its address is handed over as the creation parameter and so must not depend
    // on this call's stack.
    static const float base = COMPASS_BURST_SIZE;
    const HFrame made =
        FrCreate(frame, 0, COMPASS_BURST_CHILD, CompassQuestEffectProc, reinterpret_cast<uintptr_t>(&base), nullptr);
    if (made != 0) {
        FrSetOrder(made, COMPASS_BURST_ORDER);
        const float size[2] = {COMPASS_BURST_SIZE, COMPASS_BURST_SIZE};
        FrSetSize(made, size);
    }
    UiPlaySound(IdName(COMPASS_BURST_SOUND_FILE).c_str(), 0);
}

void CompassTarget::HideQuest()
{
    // The quest id is kept, so a later removal message for it just hides the arrow again.
    questPosition = {kInf, kInf};
    if (arrow != nullptr) GrModelSetColor(arrow, 0);
    if (const HFrame burst = FrGetChildById(frame, COMPASS_BURST_CHILD); burst != 0) FrDestroy(burst);
}

void CompassTarget::OnBroadcast(uint32_t id, uintptr_t arg)
{
    switch (id) {
    case UI_MSG_QUEST_SET:
    case UI_MSG_QUEST_MARKER:
    case UI_MSG_QUEST_ACTIVE:
    case UI_MSG_QUEST_MARKER_KNOWN: {
        // Null means the message does not concern the active quest, and the arrow stays as it is.
        const StateMsgQuest* const q = MapActiveQuestMsg(id, arg);
        if (q == nullptr) return;
        if (std::isfinite(q->x) && std::isfinite(q->y))
            ShowQuest(int32_t(q->quest), Vec2{q->x, q->y}, true);
        else
            HideQuest();
        return;
    }
    case UI_MSG_ACTIVE_QUEST_CLEARED: HideQuest(); return;
    case UI_MSG_QUEST_REMOVED:
        // The removal of some other quest leaves the arrow alone.
        if (int32_t(FrUiArg<UI_MSG_QUEST_REMOVED>(arg)) == quest) HideQuest();
        return;
    default: return;
    }
}
