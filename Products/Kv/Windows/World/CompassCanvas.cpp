// CompassCanvas: see the header.
#include "Products/Kv/Windows/World/CompassCanvas.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvFlag.h"
#include "Engine/Agent/AvView.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapWalk.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/CharCliRequest.h"
#include "Products/Kv/State/ChCliHero.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/PyCliApi.h"
#include "Products/Kv/UiCtl/UiApi.h"

namespace {

constexpr uint32_t kMaterialFlags = 992;
constexpr uint32_t kRenderLayer = 6;
constexpr uint32_t kPingContent = 8, kFlagContent = 8;
constexpr uint32_t kRingTextureFlags = 32, kRingOp = 4, kRingLayerFlags = 410, kRingSort = 0;
constexpr uint32_t kRippleTextureFlags = 32, kRippleOp = 4, kRippleLayerFlags = 2458, kRippleSort = 0;
constexpr uint32_t kRippleSegments = 16, kRippleTextureMode = 1;
constexpr uint32_t kQuadFormat = 0x109;
// A ripple never shrinks below this share, and shrinks to 0.4 after the first second.
constexpr float kRippleMin = 0.001f, kRippleLater = 0.4f;
constexpr float kInf = std::numeric_limits<float>::infinity();

// Returns the name by value, so the local buffer may go. Callers pass IdName(id).c_str() straight
// into a call because the temporary string lives only to the end of that full expression.
std::u16string IdName(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(id, name);
    return name;
}

// The shorter side, so what is sized by it fits a disc that is wider than high or the reverse.
float DiscSize(const CompassRect& d) { return std::fmin(d.x1 - d.x0, d.y1 - d.y0); }

// The disc shares (u, v) of a world point from the disc's middle, turned
// with the view direction; beyond `reach` it is moved onto that circle.
Vec2 Offset(const Vec2& world, const Vec2& c, const Vec2& d, float reach)
{
    // The turn puts the view direction on the +y share: with d = (0, 1) the offset (a, b) stays
    // (a, b), with d = (1, 0) it becomes (-b, a). d must have length 1, else the offset is
    // stretched too.
    const float a = (world.x - c.x) * COMPASS_SCALE, b = (world.y - c.y) * COMPASS_SCALE;
    Vec2 o = {a * d.y - b * d.x, a * d.x + b * d.y};
    const float len = std::sqrt(o.x * o.x + o.y * o.y);
    // Scaling both shares by reach / len keeps the bearing and changes only the distance. The
    // division happens only when len exceeds reach, so a point in the very middle never divides by
    // zero.
    if (len > reach) o = {o.x * reach / len, o.y * reach / len};
    return o;
}

Vec2 OnDisc(const Vec2& o, const CompassRect& disc)
{
    // Share -0.5 lands on the rectangle's low edge, 0 on its middle and 0.5 on its high edge.
    return {disc.x0 + (o.x + 0.5f) * (disc.x1 - disc.x0), disc.y0 + (o.y + 0.5f) * (disc.y1 - disc.y0)};
}

// A model's transform: a translation and a uniform scale, loaded whole
// (a disc not laid out yet has size 0).
void Place(HGrModel model, float x, float y, float scale)
{
    // Callers pass models without checking them; a model is null when its texture, material or
    // geometry could not be made.
    if (model == nullptr) return;
    GrTransPush(GR_STACK_MODEL);
    GrTransIdentity(GR_STACK_MODEL);
    GrTransLoadAxes(GR_STACK_MODEL, Vec4{scale, 0, 0, x}, Vec4{0, scale, 0, y}, Vec4{0, 0, scale, 0});
    GrModelSetTransform(model, 0);
    GrTransPop(GR_STACK_MODEL, 1);
}

HGrMaterial OneLayer(uint32_t file, uint32_t textureFlags, uint32_t op, uint32_t layerFlags, uint32_t sortOrder)
{
    // Gives null when the texture does not load. The texture handle is closed here in either case;
    // the material belongs to the caller, who has to close it.
    HGrTexture texture = GrTextureLoad(IdName(file).c_str(), textureFlags);
    HGrMaterial material =
        texture != nullptr ? GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, kMaterialFlags, sortOrder)
                           : nullptr;
    HandleCloseSafe(texture);
    return material;
}

// alpha has to be 0-255, as higher bits are shifted out. With colour 0xFFFF0000 and alpha 0x80 the
// result is 0x80FF0000.
uint32_t WithAlpha(uint32_t colour, uint32_t alpha) { return (colour & 0x00FFFFFFu) | (alpha << 24); }

struct QuadVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
// The vertices are handed over as raw memory described only by kQuadFormat, so padding or a
// changed field would garble the drawing without any other compile error.
static_assert(sizeof(QuadVertex) == 24, "the quad vertex's layout");

} // namespace

CompassPingLook CompassPingLookAt(float age, uint32_t colour)
{
    // The ripple restarts every second, e being the part of the current one. Age 1.5 with alpha
    // 255 gives e = 0.5, ripple alpha floor(255 x 0.75) = 191 and size 0.5 x 0.4 = 0.2, while the
    // ring keeps 255. The ring fades only past age 2: at 2.5 it has 191 as well.
    const float e = std::fmod(age, 1.0f);
    const uint32_t alpha = colour >> 24;
    const uint32_t faded = uint32_t(std::floor(float(alpha) * (1 - e * e)));
    float size = e;
    if (age > 1) size *= kRippleLater;
    // At ages 0, 1 and 2 e is 0, and Tick divides by this size, so it must stay above zero.
    size = std::max(size, kRippleMin);
    return {faded, size, age > 2 ? faded : alpha};
}

Vec2 CompassPingRingPoint(const Vec2& world, const Vec2& c, const Vec2& d, const CompassRect& disc)
{
    return OnDisc(Offset(world, c, d, COMPASS_PING_RING_REACH), disc);
}

Vec2 CompassFlagPoint(const Vec2& world, const Vec2& c, const Vec2& d, const CompassRect& disc)
{
    return OnDisc(Offset(world, c, d, COMPASS_RIM), disc);
}

uint32_t CompassSlotOfHero(uint32_t agent)
{
    // A hero's slot is not stored but is its place in this walk, so it can change when the set of
    // activated heroes does. The constructor numbers its flags by the same walk, and the two must
    // agree.
    uint32_t cursor = 0;
    for (uint32_t slot = 1; slot <= COMPASS_HERO_SLOTS; ++slot) {
        const ChCliActiveHero* const hero = CharCliNextActiveHero(&cursor);
        if (hero == nullptr) break;
        if (hero->agent == agent) return slot;
    }
    return COMPASS_SLOT_NONE;
}

CompassCanvas::CompassCanvas(HFrame f, const CompassRect& d, HFrameImageList flagImages) : frame(f), disc(d)
{
    // The canvas holds its own handle to the images and closes it in the destructor; without
    // images the flags get no models.
    images = flagImages != nullptr ? static_cast<HFrameImageList>(HandleDuplicate(flagImages)) : nullptr;
    // The flags placed before the compass was made, in their plain look.
    ChCliPlace party = {};
    CharCliGetMarkedPosition(&party);
    // A position with no finite coordinate means that no flag is placed, which matches the
    // infinite coordinates RequestRemove sends.
    if (std::isfinite(party.x) || std::isfinite(party.y)) {
        // Filled in directly and not through PlaceFlag, so flags that already stand make no sound
        // and are not placed in the world again.
        flags[COMPASS_SLOT_PARTY] = {FlagModel(COMPASS_SLOT_PARTY), Vec2{party.x, party.y}, COMPASS_SLOT_PARTY};
    }
    uint32_t cursor = 0;
    for (uint32_t slot = 1; slot <= COMPASS_HERO_SLOTS; ++slot) {
        const ChCliActiveHero* const hero = CharCliNextActiveHero(&cursor);
        if (hero == nullptr) break;
        if (std::isfinite(hero->commandX) || std::isfinite(hero->commandY))
            flags[slot] = {FlagModel(slot), Vec2{hero->commandX, hero->commandY}, slot};
    }
    CompassCanvasStrokesInit(this);
}

CompassCanvas::~CompassCanvas()
{
    CompassCanvasStrokesFree(this);
    for (Ping& p : pings) {
        HandleCloseSafe(p.ring);
        HandleCloseSafe(p.ripple);
        HandleCloseSafe(p.sound);
    }
    for (Flag& f : flags) HandleCloseSafe(f.model);
    // No further Build will come to release the models still waiting here.
    for (HGrModel& m : retired) HandleCloseSafe(m);
    HandleCloseSafe(images);
}

HGrModel CompassCanvas::FlagModel(uint32_t cell) const
{
    float uvSize[2] = {0, 0}, uvOrigin[2] = {0, 0};
    // The cell is the slot for the plain look and slot + COMPASS_FLAG_SLOTS for the marker look.
    // The returned model belongs to the caller; it is null without images or when the cell has no
    // material.
    HGrMaterial material = images != nullptr ? FrImageListGetCell(images, cell, uvSize, uvOrigin) : nullptr;
    if (material == nullptr) return nullptr;
    const float u0 = uvOrigin[0], v0 = uvOrigin[1], u1 = u0 + uvSize[0], v1 = v0 + uvSize[1];
    // The quad is one unit wide around the origin, so the scale given to Place is the icon's size
    // and its translation the icon's middle.
    const QuadVertex vertices[4] = {{-0.5f, 0.5f, 0, 0xFFFFFFFFu, u0, v0},
                                    {0.5f, 0.5f, 0, 0xFFFFFFFFu, u1, v0},
                                    {-0.5f, -0.5f, 0, 0xFFFFFFFFu, u0, v1},
                                    {0.5f, -0.5f, 0, 0xFFFFFFFFu, u1, v1}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geoset = GrGeosetCreate(4, kQuadFormat, vertices, 6, indices, 0);
    HGrModel model = geoset != nullptr ? GrModelCreate(1, &geoset, &material, nullptr, nullptr) : nullptr;
    HandleCloseSafe(geoset);
    HandleCloseSafe(material);
    if (model != nullptr) GrModelSetLayer(model, kRenderLayer);
    return model;
}

// Only stores the rectangle; the flags and ping rings move to it at the next Tick.
void CompassCanvas::SetDisc(const CompassRect& d) { disc = d; }

void CompassCanvas::Retire(HGrModel* model)
{
    // Clearing the caller's handle prevents a second close and marks a flag slot as empty for
    // PlaceFlag. Callers follow with FrInvalidate, since the retired model is released in Build.
    if (*model != nullptr) retired.push_back(*model);
    *model = nullptr;
}

void CompassCanvas::Build(HFrame f)
{
    // The frame's content is built anew: the models it drew last are released.
    for (HGrModel& m : retired) HandleCloseSafe(m);
    retired.clear();
    CompassCanvasStrokesBuild(this, f);
    for (Ping& p : pings) {
        // A ping whose art did not load has null models and is skipped here, yet it still ages and
        // counts towards the limit.
        if (p.ripple != nullptr) FrAddModels(f, 1, &p.ripple, kPingContent);
        if (p.ring != nullptr) FrAddModels(f, 1, &p.ring, kPingContent);
    }
    for (Flag& flag : flags)
        if (flag.model != nullptr) FrAddModels(f, 1, &flag.model, kFlagContent);
}

// Flags ----------------------------------------------------------------------------------------------

void CompassCanvas::PlaceFlag(uint32_t slot, const Vec2& world, uint32_t plane, bool onMarker)
{
    ED_ASSERT_MSG(slot < COMPASS_FLAG_SLOTS, "CompassCanvas");
    Flag& f = flags[slot];
    // A flag that is only moved keeps its model and look; onMarker counts only when the slot is
    // empty. For slot 2 it picks cell 6 on a marker and cell 2 elsewhere.
    if (f.model == nullptr) {
        f.cell = onMarker ? slot + COMPASS_FLAG_SLOTS : slot;
        f.model = FlagModel(f.cell);
    }
    UiPlaySound(IdName(COMPASS_FLAG_SOUND_FILE).c_str(), 0);
    f.position = world;
    AvFlagPlace(slot, AgPoint{world.x, world.y, plane, 0});
    // A new model is drawn only after Build has added it to the frame's content.
    FrInvalidate(frame);
}

void CompassCanvas::RemoveFlag(uint32_t slot)
{
    ED_ASSERT_MSG(slot < COMPASS_FLAG_SLOTS, "CompassCanvas");
    AvFlagRemove(slot);
    // An empty slot is fine here: Retire passes over a null model.
    Retire(&flags[slot].model);
    FrInvalidate(frame);
}

void CompassCanvas::FlagMoved(uint32_t agent, const Vec2& world, uint32_t plane, bool placed, bool onMarker)
{
    // Agent 0 stands for the party flag. Heroes without a slot are dropped by the range check,
    // which also keeps the asserts in PlaceFlag and RemoveFlag from firing.
    const uint32_t slot = agent == 0 ? COMPASS_SLOT_PARTY : CompassSlotOfHero(agent);
    if (slot >= COMPASS_FLAG_SLOTS) return;
    if (placed)
        PlaceFlag(slot, world, plane, onMarker);
    else
        RemoveFlag(slot);
}

void CompassCanvas::Send(uint32_t slot, float x, float y, uint32_t plane)
{
    if (slot == COMPASS_SLOT_PARTY) {
        CharCliSendCompassPing2(x, y, plane);
        return;
    }
    // Both limits are needed: the slot must exist and a hero must fill it. With two activated
    // heroes slot 3 is logged and nothing is sent, so CompassHeroAgent is not asked for an empty
    // slot.
    if (slot > COMPASS_HERO_SLOTS || slot > CompassHeroCount()) {
        LogMsg(LOG_LEVEL_ERROR, "CompassCanvas: no activated hero for flag slot %u; nothing sent", slot);
        return;
    }
    CharCliSendCompassPing(CompassHeroAgent(slot), x, y, plane);
}

void CompassCanvas::RequestAt(uint32_t slot, const Vec2& world)
{
    if (slot >= COMPASS_FLAG_SLOTS) return;
    // A point given this way carries no plane, so 0 is sent; RequestAtClick takes the plane from
    // the map instead. Neither touches flags[], which changes when FlagMoved reports the result.
    Send(slot, world.x, world.y, 0);
}

void CompassCanvas::RequestAtClick(uint32_t slot, uintptr_t click)
{
    // The click value is a pointer to a drag record and must be valid during this call; null and
    // non-finite points are ignored.
    const auto* const record = reinterpret_cast<const FrDragRecord*>(click);
    if (slot >= COMPASS_FLAG_SLOTS || record == nullptr || !std::isfinite(record->x) || !std::isfinite(record->y))
        return;
    Vec3 nearPoint, farPoint;
    // The click is unprojected at depths 0 and 1, which gives the two ends of the line of sight
    // under it. The map is then searched along that line for the point to flag.
    GrTransUnproject(&nearPoint, 0, record->x, record->y);
    GrTransUnproject(&farPoint, 1, record->x, record->y);
    Vec3 segment = {farPoint.x - nearPoint.x, farPoint.y - nearPoint.y, farPoint.z - nearPoint.z};
    const float length = std::sqrt(segment.x * segment.x + segment.y * segment.y + segment.z * segment.z);
    // Written as !(length > 0) so that NaN is refused together with zero before the division
    // below.
    if (!(length > 0) || !std::isfinite(length)) return;
    segment = {segment.x / length, segment.y / length, segment.z / length};
    Vec3 hit;
    uint32_t plane = 0;
    if (!MapIntersectSegment(&nearPoint, &segment, &hit, &plane)) return;
    Send(slot, hit.x, hit.y, plane);
}

void CompassCanvas::RequestRemove(uint32_t slot)
{
    // COMPASS_SLOT_NONE asks for every slot. Slots without a placed flag are passed over, so no
    // needless message goes out; infinite coordinates ask for the removal.
    for (uint32_t s = 0; s < COMPASS_FLAG_SLOTS; ++s)
        if ((slot == COMPASS_SLOT_NONE || slot == s) && CompassFlagPlaced(s)) Send(s, kInf, kInf, 0);
}

// Pings ----------------------------------------------------------------------------------------------

void CompassCanvas::AddPing(uint32_t agent, const Vec2& world, uint32_t colour)
{
    // When the list is full the new ping is dropped without a sound; running pings are not cut
    // short.
    if (pings.size() >= COMPASS_PING_MAX) return;
    Ping p;
    p.agent = agent;
    p.colour = colour;
    p.position = world;
    const float rect[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
    if (HGrMaterial m = OneLayer(COMPASS_PING_RING_FILE, kRingTextureFlags, kRingOp, kRingLayerFlags, kRingSort)) {
        p.ring = GrBuildQuadModel(rect, 0, 0, m);
        HandleClose(m);
    }
    if (HGrMaterial m =
            OneLayer(COMPASS_PING_RIPPLE_FILE, kRippleTextureFlags, kRippleOp, kRippleLayerFlags, kRippleSort)) {
        const float w = disc.x1 - disc.x0, h = disc.y1 - disc.y0;
        // x includes the disc's x0 but y leaves out y0, which the Place call below adds. With y0 =
        // 20 and a height of 100 the model's middle is built at 50 and shown at 70. Adding y0 here
        // too would count it twice.
        const float middle[3] = {disc.x0 + w / 2, h / 2, 0};
        p.ripple = GrBuildDiscModel(middle, kRippleSegments, COMPASS_RIM * DiscSize(disc), kRippleTextureMode, m);
        HandleClose(m);
    }
    for (HGrModel model : {p.ring, p.ripple})
        if (model != nullptr) GrModelSetLayer(model, kRenderLayer);
    Place(p.ripple, 0, disc.y0, 1);
    // A ping at a point can be placed at once with the centre and direction of the last Tick. One
    // that follows an agent has no position yet, so its ring waits for the next Tick.
    if (agent == 0) {
        const Vec2 at = CompassPingRingPoint(world, centre, direction, disc);
        Place(p.ring, at.x, at.y, COMPASS_PING_RING_SIZE);
    }
    if (FrIsVisible(frame) != 0) p.sound = SndPlay(IdName(COMPASS_PING_SOUND_FILE).c_str(), 0);
    // Ping has no destructor, so this copy passes the handles on to the list; from here Tick or
    // the canvas's destructor closes them.
    pings.push_back(p);
    FrInvalidate(frame);
}

// The position is a placeholder that Tick replaces with the agent's. agent must not be 0, because
// AddPing takes 0 as a ping at a fixed point.
void CompassCanvas::PingAgent(uint32_t agent, uint32_t colour) { AddPing(agent, Vec2{0, 0}, colour); }

void CompassCanvas::PingPosition(const Vec2& world, uint32_t colour) { AddPing(0, world, colour); }

void CompassCanvas::OnBroadcast(uint32_t id, uintptr_t arg)
{
    switch (id) {
    case UI_MSG_NOTICE_134: {
        // {x, y, colour}: x a signed cell, y the 16 bits of a signed cell.
        const auto* const words = FrUiArg<UI_MSG_NOTICE_134>(arg);
        if (words == nullptr) return;
        // The narrowing to 16 bits restores the sign of y: 0xFFFE becomes -2, which is -192 world
        // units after the cell scale.
        const float x = float(int32_t(words->w[0])), y = float(int16_t(uint16_t(words->w[1])));
        PingPosition(Vec2{x * COMPASS_PING_CELL, y * COMPASS_PING_CELL}, words->w[2]);
        return;
    }
    case UI_MSG_NOTICE_133: {
        const auto* const stroke = FrUiArg<UI_MSG_NOTICE_133>(arg);
        if (stroke == nullptr) return;
        // Checked before any point is read: 16 points pass and 17 are dropped. A null pointer is
        // accepted only with a count of 0.
        if (stroke->count > COMPASS_STROKE_BATCH || (stroke->count != 0 && stroke->pairs == nullptr)) {
            LogMsg(LOG_LEVEL_ERROR, "CompassCanvas: received stroke of %u points (at most %u); dropped", stroke->count,
                   COMPASS_STROKE_BATCH);
            return;
        }
        ReceiveStroke(int32_t(stroke->a), stroke->b, stroke->count, stroke->pairs);
        return;
    }
    case UI_MSG_PARTY_MARK: {
        const auto* const words = FrUiArg<UI_MSG_PARTY_MARK>(arg);
        // Agent 0 is refused, as it would show a ping at the world's origin.
        if (words != nullptr && words->w[1] != 0) PingAgent(words->w[1], COMPASS_PING_COLOUR);
        return;
    }
    default: return;
    }
}

// The tick -------------------------------------------------------------------------------------------

void CompassCanvas::Tick(const Vec2& c, const Vec2& d, float seconds)
{
    // Kept for AddPing, which places a new ring between ticks.
    centre = c;
    direction = d;
    // The seconds of the compass's frame-time tick, the clock all its layers share.
    const float dt = std::isfinite(seconds) && seconds > 0 ? seconds : 0.0f;
    const float s = DiscSize(disc);

    bool removed = false;
    // The loop header does not advance i: a removal moves the last ping into this place, and that
    // ping still has to be handled in this tick.
    for (size_t i = 0; i < pings.size();) {
        Ping& p = pings[i];
        p.age += dt;
        // The existence check comes before the position is read further down, so a ping ends early
        // when its agent is gone.
        if (p.age > COMPASS_PING_LIFE || (p.agent != 0 && !AvExists(p.agent))) {
            Retire(&p.ring);
            Retire(&p.ripple);
            HandleCloseSafe(p.sound);
            // The old handles must be retired or closed before this line overwrites them.
            p = pings.back();
            pings.pop_back();
            removed = true;
            continue;
        }
        float factor = 1;
        if (p.agent != 0) {
            Vec3 at;
            AvGetPosition(p.agent, &at);
            p.position = {at.x, at.y};
            // Doubling the texture scale halves the drawn ripple, so a followed agent gets a
            // smaller one than a fixed point.
            factor = 2;
        }
        const CompassPingLook look = CompassPingLookAt(p.age, p.colour);
        // ox is the sideways offset with its sign turned, because shifting texture coordinates one
        // way moves the image the other way. With d = (0, 1), a point COMPASS_RANGE along +x gives
        // ox = -1 and a shift of half the texture.
        const float ox = ((p.position.y - c.y) * d.x - (p.position.x - c.x) * d.y) / COMPASS_RANGE;
        const float oy = ((p.position.x - c.x) * d.x + (p.position.y - c.y) * d.y) / COMPASS_RANGE;
        if (p.ripple != nullptr) {
            GrModelSetColor(p.ripple, WithAlpha(p.colour, look.rippleAlpha));
            GrTransPush(GR_STACK_TEXTURE);
            GrTransIdentity(GR_STACK_TEXTURE);
            // The two translations by half a texture make the scale act about the image's middle.
            // At size 0.5 the coordinates are scaled by 2, or by 4 for an agent's ping, and larger
            // coordinates draw a smaller image.
            GrTransTranslate(GR_STACK_TEXTURE, Vec3{0.5f, 0.5f, 0});
            GrTransScale(GR_STACK_TEXTURE, factor / look.rippleSize, factor / look.rippleSize, factor / look.rippleSize);
            GrTransTranslate(GR_STACK_TEXTURE, Vec3{-0.5f, -0.5f, 0});
            GrTransTranslate(GR_STACK_TEXTURE, Vec3{0.5f * ox, 0.5f * oy, 0});
            GrModelSetTexTransform(p.ripple, 0);
            GrTransPop(GR_STACK_TEXTURE, 1);
        }
        const Vec2 ring = CompassPingRingPoint(p.position, c, d, disc);
        Place(p.ring, ring.x, ring.y, COMPASS_PING_RING_SIZE);
        if (p.ring != nullptr) GrModelSetColor(p.ring, WithAlpha(p.colour, look.ringAlpha));
        ++i;
    }
    // Only a removal changes the content; moving and recolouring act on models already in it. The
    // rebuild also releases the models just retired.
    if (removed) FrInvalidate(frame);

    for (Flag& f : flags) {
        if (f.model == nullptr) continue;
        const Vec2 at = CompassFlagPoint(f.position, c, d, disc);
        // The icon is an eighth of the disc's shorter side: 20 units on a disc of 160.
        Place(f.model, at.x, at.y, s / 8);
    }

    CompassCanvasStrokes(this);
}
