// AvAgent: the avatar base class. See AvAgent.h for the invariants.
#include "Engine/Agent/AvAgent.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "Base/rtl/Ed.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvNeighbour.h"
#include "Engine/Agent/AvSeq.h"
#include "Engine/Agent/AvUtil.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/MapAltitude.h"
#include "Engine/Model/ModelInstApi.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/TextApi.h"

namespace {

// Keeps an avatar in step with its agent: facing, position, ground height, model, opacity, label,
// ring and floating texts. AvAgentUpdate turns first, then moves, then tilts and places the model
// from both results, and last refreshes the near-view bit and the ring. The flags word ties the
// parts together: AvAgentSetFlag compares its old and new value and broadcasts the label change
// that follows. Ground heights come from AvAgentGroundAltitude, which caches its last answer on
// the avatar. Up is negative z, so a body reaches from z up to z - Height().
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr float kOneDegree = 0.017453292f;
// The turn rate grows with the angle left: half a turn (pi) gives 20 radians per second.
constexpr float kTurnRate = 6.3661976f;  // 20 / pi per second
// Floor of the turn rate in radians per second. It takes over below 5 / 6.366 = 0.785, about 45
// degrees, so the end of a turn does not crawl.
constexpr float kMinTurn = 5.0f;
// Squared, so that the comparison with Vec3LengthSq needs no root.
constexpr float kNearView2 = 2250000.0f;  // 1500 units
constexpr float kFadeStart = 4750.0f;
constexpr float kFadeEnd = 5000.0f;

// One correction is enough for the difference of two angles that both lie within -pi to pi.
// Example: 3 - (-3) = 6 becomes -0.283, the short way round.
void WrapOnce(float* a)
{
    if (*a > kPi)
        *a -= kTwoPi;
    else if (*a < -kPi)
        *a += kTwoPi;
}

AgPoint PointOf(const CAvatar* a)
{
    return AgPoint{a->position.x, a->position.y, a->plane, 0};
}

// The fade and the floating texts measure the camera distance exactly: the
// table square root's error (up to 0.4 %, 20 units at 5000) would move the
// fade band and the 5000-unit cut-off by more than their own precision.
float CameraDistance(const CAvatar* a)
{
    return std::sqrt(Vec3LengthSq(Vec3Sub(a->position, AvCameraGetEye())));
}

// Floating texts go out only while the display is active, near the camera
// and for an avatar that may be seen.
bool FloatingAllowed(const CAvatar* a)
{
    // Tests the opacity limit and not the current opacity, so an avatar still fading in can show
    // texts. A limit of 0 or 1 counts as unseen.
    return AvManagerDisplayActive() && CameraDistance(a) <= kFadeEnd && a->opacityLimit >= 2;
}

} // namespace

namespace IAgentView {

CAvatar::CAvatar(uint32_t agentId, uint32_t kindCode) : agent(agentId), kind(kindCode)
{
    AvAgentInit(this, agentId, kindCode);
}

CAvatar::~CAvatar()
{
    // By now the derived part is destroyed, and a virtual call from here would reach the versions
    // of CAvatar itself.
    AvAgentDestroy(this);
}

void CAvatar::GetRingStyle(uint32_t, AvRingStyle* out)
{
    *out = AvRingStyle{0, 2};
}

void CAvatar::GetLabelInfo(AvLabelInfo* info, AvLabelExtra* extra)
{
    *info = AvLabelInfo{};
    if (extra) *extra = AvLabelExtra{};
}

void CAvatar::Update(float seconds)
{
    AvAgentUpdate(this, seconds);
}

void CAvatar::Halt() {}

uint32_t CAvatar::HitTest(const Vec3& direction, const Vec3& origin, float maxDistance, float* distance)
{
    return AvAgentHitTest(this, direction, origin, maxDistance, distance);
}

uint32_t CAvatar::Filter(uint32_t mask, uint32_t* penalty)
{
    *penalty = 0;
    // Nonzero when the avatar's kind shares a bit with the mask. The base version adds no penalty.
    return mask & kind;
}

void CAvatar::OnTrigger(CTrigger*) {}

} // namespace IAgentView

// Sets the fields to a state without a model, then copies position, velocity and direction from
// the agent. The height stays 0 here; AvAgentAttachModel or the first move finds the ground.
void AvAgentInit(CAvatar* a, uint32_t agent, uint32_t kind)
{
    PartitionEntryInit(&a->entry);
    AvLinks* links = a;
    ListLinkInitAt(links, offsetof(AvLinks, kindLink));
    ListLinkInitAt(links, offsetof(AvLinks, cycleLink));
    a->agent = agent;
    a->groundZ = 0;
    a->flags = 0;
    a->plane = 0;
    a->model = nullptr;
    a->opacity = 255;
    a->opacityLimit = 255;
    a->modelCount = 0;
    a->modelFirst = 0;
    a->scale = 1.0f;
    a->overlay = nullptr;
    a->kind = kind;
    // No real coordinate equals infinity, so the first ground request misses the cache and queries
    // the map.
    const float inf = std::numeric_limits<float>::infinity();
    a->cachedX = inf;
    a->cachedY = inf;
    a->cachedPlane = -1;
    // Id 0 stands for no agent: there is nothing to read, so dims, position and facing are not set
    // here.
    if (agent == 0) return;
    for (float& d : a->dims) d = 0;
    AgPoint p{};
    AgGetPosition(&p, agent);
    a->position = Vec3{p.x, p.y, 0};
    a->plane = p.plane;
    float v[2];
    AgGetVelocity(v, agent);
    a->velocity = Vec3{v[0], v[1], 0};
    float f[2];
    AgGetDirection(f, agent);
    // A zero vector has no angle, and AvAgentUpdateBasis divides by the squared length of the
    // facing, so (1, 0) takes its place.
    if (f[0] == 0 && f[1] == 0) f[0] = 1;
    a->facing = Vec2{f[0], f[1]};
    a->forward = Vec3{f[0], f[1], 0};
    a->up = Vec3{0, 0, -1};
    a->groundNormal = Vec3{0, 0, -1};
    a->facingAngle = std::atan2(f[1], f[0]);
    if (!AvManagerDisplayActive()) a->flags |= AV_FLAG_SUSPENDED;
}

void AvAgentDestroy(CAvatar* a)
{
    uint32_t nearOnly = 0;
    // The hide message goes out just for a label that is showing, and while the id is still at
    // hand.
    if (AvAgentLabelShown(a->flags, &nearOnly)) {
        const uint32_t id = a->agent;
        FrUiBroadcast<AV_MSG_LABEL_HIDE>({id});
    }
    AvAgentCloseOverlay(a);
    HandleCloseSafe(a->model);
    a->model = nullptr;
}

// Returns the ground height at p and, if asked, its normal. The map is queried when the point or
// plane differs from the cached one, or when the last query failed and p is on a plane other than
// 0.
float AvAgentGroundAltitude(CAvatar* a, const AgPoint& p, Vec3* normal)
{
    const bool query = p.x != a->cachedX || p.y != a->cachedY || static_cast<int32_t>(p.plane) != a->cachedPlane ||
                       (p.plane != 0 && (a->flags & AV_FLAG_GROUND_FAILED));
    if (query) {
        float altitude = 0;
        Vec3 n{0, 0, -1};
        if (MapQueryAltitude(&p, &altitude, a->Radius() * 0.25f, &n)) {
            a->cachedX = p.x;
            a->cachedY = p.y;
            a->cachedPlane = static_cast<int32_t>(p.plane);
            a->cachedExtra = p.reserved;
            a->groundNormal = n;
            // Up is negative z, so this places the avatar one unit above the surface.
            a->groundZ = altitude - 1.0f;
            a->flags &= ~AV_FLAG_GROUND_FAILED;
        } else {
            // The cached point, height and normal stay as they were, so the caller gets the last
            // good ground.
            a->flags |= AV_FLAG_GROUND_FAILED;
        }
    }
    if (normal) *normal = a->groundNormal;
    return a->groundZ;
}

uint32_t AvAgentUpdateFacing(CAvatar* a, float seconds)
{
    float t[2];
    AgGetDirection(t, a->agent);
    if (t[0] == 0 && t[1] == 0) t[0] = 1;
    // Exact comparison is meant: the snap below stores the agent's own vector, so the frame after
    // it ends here and clears the turn bits.
    if (t[0] == a->facing.x && t[1] == a->facing.y) {
        a->flags &= ~(AV_FLAG_TURN_UP | AV_FLAG_TURN_DOWN);
        return 0;
    }
    const float target = std::atan2(t[1], t[0]);
    float diff = target - a->facingAngle;
    WrapOnce(&diff);
    // Within a degree the facing takes the target itself, not a sine and cosine that might differ
    // from it in the last digit.
    if (diff > -kOneDegree && diff < kOneDegree) {
        a->facing = Vec2{t[0], t[1]};
        a->facingAngle = target;
    } else {
        const float rate = diff * kTurnRate;
        // The step is limited to the remaining angle, so it cannot overshoot. For 0.032 s, a gap
        // of 1 radian gives 6.366 * 0.032 = 0.204; a gap of 0.1 gets the floor, 5 * 0.032 = 0.16,
        // and is cut to 0.1.
        float step;
        if (diff > 0)
            step = std::fmin(std::fmax(rate, kMinTurn) * seconds, diff);
        else
            step = std::fmax(std::fmin(rate, -kMinTurn) * seconds, diff);
        a->facingAngle += step;
        WrapOnce(&a->facingAngle);
        a->facing = Vec2{std::cos(a->facingAngle), std::sin(a->facingAngle)};
    }
    a->flags |= diff > 0 ? AV_FLAG_TURN_UP : AV_FLAG_TURN_DOWN;
    return 1;
}

uint32_t AvAgentUpdatePosition(CAvatar* a, Vec3* normal)
{
    AgPoint p{};
    AgGetPosition(&p, a->agent);
    if (p.x == a->position.x && p.y == a->position.y) {
        // An avatar at rest on plane 0 is finished here. On another plane it goes on and reports a
        // move, which lets a failed ground query be tried again.
        if (a->velocity.x == 0 && a->velocity.y == 0 && a->velocity.z == 0 && p.plane == 0) {
            *normal = a->groundNormal;
            return 0;
        }
        // The first frame without movement clears the velocity and still counts as a move; the
        // next one can take the early return.
        a->velocity = Vec3{0, 0, 0};
    } else {
        float v[2];
        AgGetVelocity(v, a->agent);
        // Averaging with the previous value smooths changes of speed: from 0 towards 200 it gives
        // 100, 150, 175.
        a->velocity.x = (v[0] + a->velocity.x) * 0.5f;
        a->velocity.y = (v[1] + a->velocity.y) * 0.5f;
    }
    a->plane = p.plane;
    a->position.x = p.x;
    a->position.y = p.y;
    a->position.z = AvAgentGroundAltitude(a, p, normal);
    return 1;
}

void AvAgentUpdateBasis(CAvatar* a, const Vec3& n)
{
    a->forward = Vec3{a->facing.x, a->facing.y, 0};
    a->up = Vec3{0, 0, -1};
    // Models stay upright unless the skeleton carries flag 0x8 or ground alignment is on.
    // Alignment takes the full normal and has precedence over the slope along the facing.
    const bool tilt = (a->model && (ModelGetSkeletonFlags(a->model) & 0x8)) || (a->flags & AV_FLAG_GROUND_ALIGN);
    if (!tilt) return;
    const float fx = a->forward.x, fy = a->forward.y;
    if (a->flags & AV_FLAG_GROUND_ALIGN) {
        a->up = n;
    } else {
        // Only the slope along the facing tilts the model.
        const float k = (n.x * fx + n.y * fy) / (fx * fx + fy * fy);
        // Projects the normal onto the facing and rebuilds z for unit length. With n = (0.6, 0,
        // -0.8), facing (1, 0) gives up = (0.6, 0, -0.8), while facing (0, 1) gives (0, 0, -1), so
        // a sideways slope does not roll the model.
        Vec3 u{k * fx, k * fy, 0};
        const float rest = 1.0f - (u.x * u.x + u.y * u.y);
        u.z = rest > 0 ? -MathFastSqrt(rest) : 0.0f;
        a->up = u;
    }
    const Vec3& u = a->up;
    // Makes forward perpendicular to up while it keeps pointing along the facing. For up = (0.6,
    // 0, -0.8) and facing (1, 0) it is (0.8, 0, 0.6), and their dot product is 0.48 - 0.48 = 0.
    Vec3NormalizeTo(&a->forward, Vec3{-fx * u.z, -fy * u.z, fx * u.x + fy * u.y});
}

void AvAgentPlaceModel(CAvatar* a)
{
    if (a->model) ModelSetPosition(a->model, a->position, a->forward, a->up);
}

void AvAgentUpdate(CAvatar* a, float seconds)
{
    const uint32_t turned = AvAgentUpdateFacing(a, seconds);
    Vec3 normal{0, 0, -1};
    const uint32_t moved = AvAgentUpdatePosition(a, &normal);
    if ((turned || moved) && a->model) {
        AvAgentUpdateBasis(a, normal);
        AvAgentPlaceModel(a);
    }
    Vec3 view;
    AvManagerGetViewPos(&view);
    const Vec3 d = Vec3Sub(a->position, view);
    const uint32_t nearView = Vec3LengthSq(d) < kNearView2 ? 1 : 0;
    // The near-view bit goes through AvAgentSetFlag because crossing the 1500 units can show or
    // hide a label.
    if (nearView != ((a->flags & AV_FLAG_NEAR_VIEW) ? 1u : 0u)) AvAgentSetFlag(a, AV_FLAG_NEAR_VIEW, nearView);
    if (a->overlay) {
        const AgPoint p = PointOf(a);
        MapOverlayUpdate(a->overlay, &p, a->facing);
    }
}

// Rebuilds height, basis and placement at once, since AvAgentUpdate does not place an avatar that
// neither turns nor moves.
void AvAgentSetGroundAlign(CAvatar* a, uint32_t on)
{
    const uint32_t want = on ? static_cast<uint32_t>(AV_FLAG_GROUND_ALIGN) : 0u;
    if ((a->flags & AV_FLAG_GROUND_ALIGN) == want) return;
    a->flags = (a->flags & ~AV_FLAG_GROUND_ALIGN) | want;
    Vec3 normal{0, 0, -1};
    a->position.z = AvAgentGroundAltitude(a, PointOf(a), &normal);
    AvAgentUpdateBasis(a, normal);
    AvAgentPlaceModel(a);
}

void AvAgentAttachModel(CAvatar* a, HModel model)
{
    HandleCloseSafe(a->model);
    // The avatar holds its own duplicate, so the caller still has to close the handle it passed.
    a->model = model ? HandleDuplicate(model) : nullptr;
    // Without a model the dims of the former one remain, so radius and height do not collapse.
    if (!a->model) return;
    for (uint32_t i = 0; i < 3; ++i) {
        float r = 0, top = 0, bottom = 0;
        ModelGetVector(a->model, i, &r, &top, &bottom);
        // The dims are stored already scaled, and AvAgentSetScale relies on that.
        a->dims[i * 2] = r * a->scale;
        a->dims[i * 2 + 1] = (top - bottom) * a->scale;
    }
    a->position.z = AvAgentGroundAltitude(a, PointOf(a), nullptr);
    AvAgentPlaceModel(a);
    // AvAgentFade sends an opacity just when the value changes, so a new model must be given the
    // current one here.
    if (a->opacity != 255) ModelSetOpacity(a->model, a->opacity);
}

void AvAgentReleaseModel(CAvatar* a)
{
    ED_ASSERT(a->model != nullptr);
    // The reference passes to the manager's queue. Clearing the pointer without a close here keeps
    // it from being closed twice.
    AvManagerQueueClose(a->model);
    a->model = nullptr;
}

void AvAgentSetScale(CAvatar* a, float scale, uint32_t apply)
{
    if (scale == 0) scale = 1.0f;
    // The dims already contain the old scale, so they grow by the ratio: going from 2 to 3
    // multiplies them by 1.5. Treating 0 as 1 above keeps the next call from dividing by zero.
    const float ratio = scale / a->scale;
    for (float& d : a->dims) d *= ratio;
    a->scale = scale;
    if (apply && a->model) ModelSetScale(a->model, scale);
}

void AvAgentSetOpacityLimit(CAvatar* a, uint8_t limit)
{
    // Just stored; AvAgentFade brings it to the model.
    a->opacityLimit = limit;
}

void AvAgentSetTranslucent(CAvatar* a, uint32_t on)
{
    if (on)
        a->flags |= AV_FLAG_TRANSLUCENT;
    else
        a->flags &= ~AV_FLAG_TRANSLUCENT;
}

void AvAgentFade(CAvatar* a)
{
    const float d = CameraDistance(a);
    uint32_t target;
    if (d > kFadeEnd) {
        target = 0;
    } else {
        // The manager's full-opacity flag overrides the avatar's limit, except for an avatar
        // marked translucent.
        target = (AvManagerTestFlags(AV_MGR_FULL_OPACITY) && !(a->flags & AV_FLAG_TRANSLUCENT)) ? 255u
                                                                                                 : a->opacityLimit;
        if (d > kFadeStart) {
            // 0.004 is 1 / 250, the width of the fade band. At 4800 units with a target of 255 the
            // cut is 50 * 255 * 0.004 = 51, which leaves 204.
            const uint32_t cut = MathRoundToUInt((d - kFadeStart) * static_cast<float>(target) * 0.004f);
            // The values are unsigned, so a cut as large as the target must give 0 instead of
            // wrapping round.
            target = cut >= target ? 0 : target - cut;
        }
    }
    if (a->opacity == target) return;
    a->opacity = static_cast<uint8_t>(target);
    if (a->model) ModelSetOpacity(a->model, target);
}

// ---- flags and labels ----

uint32_t AvAgentLabelShown(uint32_t flags, uint32_t* nearOnly)
{
    *nearOnly = 0;
    // Suspension beats every reason to show a label. After it, any bit of 0x598 shows the label at
    // whatever distance; the near rule comes last and reports itself through nearOnly.
    if (flags & AV_FLAG_SUSPENDED) return 0;
    if (flags & 0x598) return 1;
    if (!(flags & AV_FLAG_LABEL_SUPPRESSED) && (flags & AV_FLAG_LABEL_NEAR) && (flags & AV_FLAG_NEAR_VIEW)) {
        *nearOnly = 1;
        return 1;
    }
    return 0;
}

namespace {

int32_t LabelPriority(uint32_t flags)
{
    // Hover is tested first, so an avatar both hovered and selected gets the hover priority.
    if (flags & AV_FLAG_HOVER) return -4;
    if (flags & AV_FLAG_SELECTED) return -5;
    return -6;
}

} // namespace

void AvAgentFlagsChanged(CAvatar* a, uint32_t oldFlags, uint32_t newFlags, uint32_t forced)
{
    uint32_t oldNear = 0, newNear = 0;
    const uint32_t wasShown = AvAgentLabelShown(oldFlags, &oldNear);
    const uint32_t shown = AvAgentLabelShown(newFlags, &newNear);
    // Hiding needs just the id, so it leaves before any label information is collected.
    if (wasShown && !shown) {
        const uint32_t id = a->agent;
        FrUiBroadcast<AV_MSG_LABEL_HIDE>({id});
        return;
    }
    const int32_t priority = LabelPriority(newFlags);
    // Without force, a message goes out only if the priority, the shown state or the near-only
    // state differs. Other flag changes stay silent.
    if (!forced && priority == LabelPriority(oldFlags) && shown == wasShown && newNear == oldNear) return;
    if (!shown) return;
    AvLabelInfo info{};
    AvLabelExtra extra{};
    a->GetLabelInfo(&info, (newFlags & AV_FLAG_HOVER) ? &extra : nullptr);
    if (!(newFlags & AV_FLAG_HOVER)) extra = AvLabelExtra{};
    // A label without a name is not announced.
    if (!info.name) return;
    const uint32_t selected = (newFlags & AV_FLAG_SELECTED) ? 1 : 0;
    // A label shown just for being near is sent as not visible, unless the avatar asks for it or
    // is selected.
    const uint32_t visible = (info.always || !newNear || selected) ? 1 : 0;
    AvLabelMsg msg{};
    msg.agent = a->agent;
    msg.visible = visible;
    msg.visibleAgain = visible;
    msg.name = info.name;
    msg.priority = priority;
    msg.colour = (newNear && !selected) ? info.plain : info.emphasised;
    msg.infoExtra = info.extra;
    msg.hover = (newFlags & AV_FLAG_HOVER) ? 256 : 0;
    msg.extraText = extra.text;
    msg.extra2 = extra.word2;
    msg.extra4 = extra.word4;
    if (shown != wasShown)
        FrUiBroadcast<AV_MSG_LABEL_SHOW>(msg);
    else
        FrUiBroadcast<AV_MSG_LABEL_CHANGE>(msg);
}

void AvAgentSetFlag(CAvatar* a, uint32_t bits, uint32_t on)
{
    const uint32_t old = a->flags;
    const uint32_t now = on ? (old | bits) : (old & ~bits);
    if (now == old) return;
    // Stored before the notification, so a GetLabelInfo override that reads the flags sees the new
    // state.
    a->flags = now;
    AvAgentFlagsChanged(a, old, now, 0);
}

// ---- hover, selection, ring ----

void AvAgentOpenOverlay(CAvatar* a, uint32_t emphasised)
{
    if (!AvManagerDisplayActive()) return;
    // Closing first keeps a second open from losing the handle of the ring already there.
    AvAgentCloseOverlay(a);
    AvRingStyle style{0, 2};
    a->GetRingStyle(emphasised, &style);
    a->overlay = AvSelectMakeRing(style.kind, a->Radius());
    if (!a->overlay) return;
    const AgPoint p = PointOf(a);
    MapOverlayUpdate(a->overlay, &p, a->facing);
    MapOverlaySetColor(a->overlay, style.colour);
}

void AvAgentCloseOverlay(CAvatar* a)
{
    HandleCloseSafe(a->overlay);
    a->overlay = nullptr;
}

void AvAgentSetHover(CAvatar* a, uint32_t on)
{
    const uint32_t is = (a->flags & AV_FLAG_HOVER) ? 1 : 0;
    if (is == (on ? 1u : 0u)) return;
    const bool controlled = a->agent != 0 && a->agent == AvManagerGetControlled();
    if (on) {
        if (!controlled && a->model) ModelAddMaterialKey(a->model, 5);
        // A selected avatar already has its emphasised ring, so hover neither replaces it here nor
        // closes it on leaving.
        if (!(a->flags & AV_FLAG_SELECTED)) AvAgentOpenOverlay(a, 0);
        AvAgentSetFlag(a, AV_FLAG_HOVER, 1);
    } else {
        if (!controlled && a->model) ModelRemoveMaterialKey(a->model, 5);
        if (!(a->flags & AV_FLAG_SELECTED)) AvAgentCloseOverlay(a);
        AvAgentSetFlag(a, AV_FLAG_HOVER, 0);
    }
}

void AvAgentSetSelected(CAvatar* a, uint32_t on)
{
    const uint32_t is = (a->flags & AV_FLAG_SELECTED) ? 1 : 0;
    if (is == (on ? 1u : 0u)) return;
    if (on) {
        AvAgentCloseOverlay(a);
        AvAgentOpenOverlay(a, 1);
        AvAgentSetFlag(a, AV_FLAG_SELECTED, 1);
    } else {
        // The selected bit goes before the ring is rebuilt. If the pointer is still on the avatar,
        // the plain hover ring then replaces the emphasised one.
        AvAgentSetFlag(a, AV_FLAG_SELECTED, 0);
        AvAgentCloseOverlay(a);
        if (a->flags & AV_FLAG_HOVER) AvAgentOpenOverlay(a, 0);
    }
}

void AvAgentSetTargeted(CAvatar* a, uint32_t on)
{
    AvAgentSetFlag(a, AV_FLAG_TARGETED, on);
}

// ---- points, velocity ----

void AvAgentGetVelocity(CAvatar* a, Vec3* out)
{
    // The vertical part is ten times the offset from the ground: 5 units above it gives -50, as up
    // is negative. The value is stored, so an avatar at rest takes one more position pass to clear
    // it.
    a->velocity.z = 10.0f * (a->position.z - AvAgentGroundAltitude(a, PointOf(a), nullptr));
    *out = a->velocity;
}

void AvAgentGetPoint(CAvatar* a, uint32_t key, Vec3* out)
{
    // Link points are used just for a drawn avatar with a model; otherwise the point is the middle
    // of the body, half the height above the feet.
    if ((a->flags & AV_FLAG_DRAWN) && a->model && AvUtilGetLinkPoint(a->model, key, out)) return;
    *out = Vec3{a->position.x, a->position.y, a->position.z - a->Height() * 0.5f};
}

// ---- floating texts ----

void AvAgentShowText(CAvatar* a, uint32_t x, const uint16_t* text, const uint32_t* pointer, uint32_t b, uint32_t c)
{
    ED_ASSERT(text != nullptr);
    if (!FloatingAllowed(a)) return;
    const AvTextMsg msg{a->agent, x, text, pointer ? *pointer : 0u, b, c};
    FrUiBroadcast<AV_MSG_TEXT>(msg);
}

void AvAgentShowValue(CAvatar* a, uint32_t x, uint32_t b, uint32_t c)
{
    if (!FloatingAllowed(a)) return;
    AvFloatMsg msg{};
    msg.agent = a->agent;
    msg.colourMode = c;
    msg.source = b;
    msg.value = static_cast<int32_t>(x);
    FrUiBroadcast<AV_MSG_VALUE>(msg);
}

void AvAgentShowSkill(CAvatar* a, uint32_t skill, uint32_t x, uint32_t b, uint32_t c)
{
    if (!FloatingAllowed(a)) return;
    AvFloatMsg msg{};
    msg.agent = a->agent;
    msg.colourMode = c;
    // The skill record is read without a check, so the id must be one that ConstGetSkill knows.
    msg.label = TextEncodeId(ConstGetSkill(skill)->name);
    msg.labelFont = 7;
    msg.icon = skill;
    msg.iconMode = AvManagerGetTextStyle() ? 2 : 1;
    msg.source = b;
    msg.value = static_cast<int32_t>(x);
    FrUiBroadcast<AV_MSG_VALUE>(msg);
}

void AvAgentShowEvent(CAvatar* a, uint32_t x, uint32_t b, uint32_t c, uint32_t d)
{
    if (!FloatingAllowed(a)) return;
    // {agent, d, the text of string x, b, c, -, 0, -, 0}: the model text
    // floater lays the text out, so it travels encoded.
    AvEventMsg msg{};
    msg.agent = a->agent;
    msg.colourMode = d;
    msg.text = TextEncodeId(x);
    msg.colour = b;
    msg.font = c;
    FrUiBroadcast<AV_MSG_EVENT>(msg);
}

// ---- hit tests ----

uint32_t AvAgentHitTest(CAvatar* a, const Vec3& direction, const Vec3& origin, float maxDistance, float* distance)
{
    // A fully faded avatar cannot be hit. On a miss the distance is left unwritten, so callers
    // must look at the result first.
    if (a->opacity == 0) return 0;
    float best = maxDistance;
    if (!AvRayHitsCylinder(a->position.x, a->position.y, origin, a->Radius(), a->position.z - a->Height(),
                           a->position.z, direction, &best))
        return 0;
    *distance = best;
    return 1;
}

// Tests a ray that widens with distance, so far avatars are easier to pick. With d = (1, 0, 0),
// radius 20 and slack 0.1, an avatar 100 units ahead is accepted up to 20 + 100 * 0.1 = 30 units
// to the side.
uint32_t AvAgentRayNear(const CAvatar* a, const Vec3& o, const Vec3& d, float maxT, float slack)
{
    if (a->opacity == 0) return 0;
    const Vec3& p = a->position;
    const float z = p.z, h = a->Height(), r = a->Radius();
    const float dd = d.x * d.x + d.y * d.y;
    // Written as a negation so that a NaN direction also lands here, before the divisions by dd.
    if (!(dd > 0)) {
        // A ray straight down (or up) has no horizontal part: it is near
        // when the avatar's axis lies within its radius of the ray's origin
        // and the ray's height span meets the avatar's height band.
        const float hx = p.x - o.x, hy = p.y - o.y;
        if (hx * hx + hy * hy > r * r) return 0;
        const float z0 = std::fmin(o.z, o.z + maxT * d.z), z1 = std::fmax(o.z, o.z + maxT * d.z);
        return (z1 >= z - h && z0 <= z) ? 1 : 0;
    }
    // The parameter of the ray's closest horizontal approach to the avatar's axis, in multiples of
    // d; maxT uses the same unit.
    const float t = ((p.x - o.x) * d.x + (p.y - o.y) * d.y) / dd;
    if (t > maxT) return 0;
    const float side = std::fabs(d.x * (o.y - p.y) - (o.x - p.x) * d.y) / dd;
    if (side > r + t * slack) return 0;
    const float rayZ = o.z + t * d.z;
    return (rayZ >= z - h - t * slack && rayZ <= z + t * slack) ? 1 : 0;
}

uint32_t AvAgentModelRayTest(const CAvatar* a, HHandle model, const Vec3& origin, const Vec3& direction,
                             float* distance)
{
    // Tests the model itself and not the cylinder, so the avatar must have been drawn as well as
    // have some opacity.
    if (a->opacity == 0 || !(a->flags & AV_FLAG_DRAWN)) return 0;
    return GrModelIntersectRay(model, origin, direction, 0.01f, distance, 0);
}
