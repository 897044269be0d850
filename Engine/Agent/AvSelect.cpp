// AvSelect: the selection slots, hover, the automatic second slot, rings,
// the walk marker and target cycling (see the header).
//
// The automatic second slot is recomputed every second frame. Right after
// it changed, the new target keeps an advantage for 0.2 s (its rivals'
// scores are compared against its score times up to 1.1), so two targets of
// nearly equal score do not swap every frame.
//
// Target cycling keeps the targets already offered in a list linked through
// each avatar's cycle link: "next" walks forward through them and then adds
// the best unvisited one; when none is left it wraps to the first one still
// accepted. "Previous" does the same backwards with the worst score.
#include "Engine/Agent/AvSelect.h"

#include <cmath>
#include <cstddef>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvAgent.h"
#include "Engine/Agent/AvChar.h"
#include "Engine/Agent/AvCharQueueNeighbour.h"
#include "Engine/Agent/AvGhostEnd.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvMap.h"
#include "Engine/Agent/AvModules.h"
#include "Engine/Agent/AvNeighbour.h"
#include "Engine/Agent/AvSelectInt.h"
#include "Engine/Agent/AvSeq.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Map/MapOverlayMake.h"

// The engine's texture loader is bound weakly: this library does not list
// the graphics engine, and the avatar tests run without it.
extern decltype(GrDeviceExists) GrDeviceExists __attribute__((weak));
extern decltype(GrTextureLoad) GrTextureLoad __attribute__((weak));

namespace {


constexpr uint32_t kRingFileA = 9089;
constexpr uint32_t kRingFileB = 9091;
constexpr uint32_t kWalkMarkerFile = 9097;
constexpr uint32_t kFrontMask = 0x1F808;
constexpr uint32_t kNearMask = 0x301FE80;
constexpr float kFrontReach2 = 1562500.0f;  // 1250 units
constexpr float kNearReach2 = 40000.0f;     // 200 units
constexpr float kHoldSeconds = 0.2f;
constexpr float kCycleLimit = 4500.0f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr uint32_t kNameUnselectable = 0x10000;



struct CycleState {
    CAvatar* current = nullptr;
    uint32_t mask = 0;
    float x = 0;
    float y = 0;
    float angle = 0;
    List visited;
};

CycleState& Cycle()
{
    static CycleState state;
    return state;
}

List* Visited()
{
    List* list = &Cycle().visited;
    if (list->linkOffset == LIST_OFFSET_UNSET) ListSetLinkOffset(list, static_cast<int32_t>(offsetof(AvLinks, cycleLink)));
    return list;
}

AvLinks* LinksOf(CAvatar* a) { return static_cast<AvLinks*>(a); }
CAvatar* Next(CAvatar* a)
{
    void* e = ListNext(Visited(), LinksOf(a));
    return e ? AvFromLinks(e) : nullptr;
}
CAvatar* Prev(CAvatar* a)
{
    void* e = ListPrev(Visited(), LinksOf(a));
    return e ? AvFromLinks(e) : nullptr;
}
CAvatar* Head()
{
    void* e = ListHead(Visited());
    return e ? AvFromLinks(e) : nullptr;
}
CAvatar* Tail()
{
    void* e = ListTail(Visited());
    return e ? AvFromLinks(e) : nullptr;
}
bool InVisited(CAvatar* a) { return ListIsLinked(Visited(), LinksOf(a)); }

CAvatar* Asserted(uint32_t agent)
{
    CAvatar* a = AvManagerGetAvatar(agent);
    ED_ASSERT(a != nullptr);
    return a;
}

uint32_t Current(uint32_t first, uint32_t second) { return first != 0 ? first : second; }

// The targeted agent of a pair: the second, unless it is the current one
// or the current is a hostile character.
uint32_t Targeted(uint32_t first, uint32_t second)
{
    const uint32_t current = Current(first, second);
    if (second == 0 || current == second) return 0;
    CAvatar* c = AvManagerGetAvatar(current);
    if (c != nullptr && c->kind == AV_KIND_CHAR && static_cast<CCharAvatar*>(c)->allegiance == 3) return 0;
    return second;
}

float Angle01(float a)
{
    a = std::fmod(a, kTwoPi);
    if (a < 0) a += kTwoPi;
    return a;
}

HGrTexture LoadRingTexture(uint32_t file)
{
    // Without a graphics device nothing is drawn: no texture is loaded.
    if (!GrTextureLoad || !GrDeviceExists || !GrDeviceExists()) return nullptr;
    char16_t name[FILE_ID_NAME_CHARS + 1] = {};
    FileIdEncode(file, 0, name);
    HGrTexture t = GrTextureLoad(name, 0x20);
    if (t == nullptr) LogMsg(LOG_LEVEL_ERROR, "AvSelect: the ring texture of file %u is missing; no such ring is shown", file);
    return t;
}

// Resets the cycle for a new mask and takes the reference from the
// controlled avatar; false without one.
bool CycleBegin(uint32_t mask)
{
    if (mask != Cycle().mask) {
        Cycle().current = nullptr;
        ListUnlinkAll(Visited());
        Cycle().mask = mask;
    }
    CAvatar* controlled = AvManagerGetAvatar(AvManagerGetControlled());
    if (controlled == nullptr) return false;
    Cycle().x = controlled->position.x;
    Cycle().y = controlled->position.y;
    Cycle().angle = Angle01(controlled->facingAngle);
    return true;
}

bool Accepted(CAvatar* a)
{
    float score = 0;
    return AvCycleScore(a, &score) != 0;
}

// From the avatar (exclusive), the first accepted entry forwards (or
// backwards); rejected entries met on the way leave the list.
CAvatar* WalkAccepted(CAvatar* from, bool forwards)
{
    CAvatar* e = from ? (forwards ? Next(from) : Prev(from)) : (forwards ? Head() : Tail());
    while (e != nullptr) {
        if (Accepted(e)) return e;
        CAvatar* after = forwards ? Next(e) : Prev(e);
        if (e == Cycle().current) Cycle().current = nullptr;
        ListUnlink(Visited(), LinksOf(e));
        e = after;
    }
    return nullptr;
}

// The unvisited accepted avatar of the smallest (or largest) score; on equal
// scores the later in table order.
CAvatar* BestUnvisited(bool smallest)
{
    CAvatar* best = nullptr;
    float bestScore = smallest ? kCycleLimit : 0.0f;
    const uint32_t n = AvManagerTableSize();
    for (uint32_t id = 0; id < n; ++id) {
        CAvatar* a = AvManagerGetAvatar(id);
        if (a == nullptr || InVisited(a)) continue;
        float score = 0;
        if (!AvCycleScore(a, &score)) continue;
        if (smallest ? score <= bestScore : score >= bestScore) {
            best = a;
            bestScore = score;
        }
    }
    return best;
}

uint32_t CycleResult(CAvatar* a)
{
    const uint32_t agent = a ? a->agent : 0;
    AvSelectSet(agent, AvSelectStateRef().second);
    return agent;
}

} // namespace

AvSelectState& AvSelectStateRef()
{
    static AvSelectState state;
    return state;
}

uint32_t AvSelectCheckData(uint32_t agent, const char* what)
{
    if (agent == 0 || AvManagerGetAvatar(agent) != nullptr) return 1;
    LogMsg(LOG_LEVEL_ERROR, "AvSelect: %s %u has no avatar; refused", what, agent);
    return 0;
}

void AvSelectReset()
{
    AvSelectStateRef() = AvSelectState{};
    Cycle().current = nullptr;
    Cycle().mask = 0;
    ListUnlinkAll(Visited());
    AvSelectStateRef().ringA = LoadRingTexture(kRingFileA);
    AvSelectStateRef().ringB = LoadRingTexture(kRingFileB);
}

void AvSelectRelease()
{
    HandleCloseSafe(AvSelectStateRef().ringA);
    HandleCloseSafe(AvSelectStateRef().ringB);
    AvSelectStateRef().ringA = AvSelectStateRef().ringB = nullptr;
    // The ghost module's shutdown (which runs first) frees the marker's
    // ghost: only the slot is cleared here.
    AvSelectStateRef().walkMarker = nullptr;
    Cycle().current = nullptr;
    ListUnlinkAll(Visited());
}

void AvCycleDrop(CAvatar* avatar)
{
    ED_ASSERT(InVisited(avatar));
    if (avatar == Cycle().current) {
        CAvatar* to = WalkAccepted(avatar, true);
        if (to == nullptr) to = WalkAccepted(avatar, false);
        Cycle().current = to;
    }
    ListUnlink(Visited(), LinksOf(avatar));
}

// ---- the slots ----

uint32_t AvSelectSet(uint32_t first, uint32_t second)
{
    ED_ASSERT(first == 0 || AvManagerGetAvatar(first) != nullptr);
    ED_ASSERT(second == 0 || AvManagerGetAvatar(second) != nullptr);
    if (first != 0) AvSelectStateRef().pendingFirst = 0;
    if (!AvManagerDisplayActive()) return 0;
    if (first == AvSelectStateRef().first && second == AvSelectStateRef().second) return 0;
    const uint32_t oldCurrent = Current(AvSelectStateRef().first, AvSelectStateRef().second), newCurrent = Current(first, second);
    if (oldCurrent != newCurrent) {
        if (oldCurrent != 0) AvAgentSetSelected(Asserted(oldCurrent), 0);
        if (newCurrent != 0) AvAgentSetSelected(Asserted(newCurrent), 1);
    }
    const uint32_t oldTargeted = Targeted(AvSelectStateRef().first, AvSelectStateRef().second), newTargeted = Targeted(first, second);
    if (oldTargeted != newTargeted) {
        if (oldTargeted != 0) AvAgentSetTargeted(Asserted(oldTargeted), 0);
        if (newTargeted != 0) AvAgentSetTargeted(Asserted(newTargeted), 1);
    }
    const AvSelectionMsg msg{newCurrent, oldCurrent != newCurrent ? 1u : 0u,
                             second,     second != AvSelectStateRef().second ? 1u : 0u,
                             first,      first != AvSelectStateRef().first ? 1u : 0u};
    AvSelectStateRef().first = first;
    AvSelectStateRef().second = second;
    FrUiBroadcast<AV_MSG_SELECTION>(msg);
    return 0;
}


uint32_t AvSelectGetCurrent() { return Current(AvSelectStateRef().first, AvSelectStateRef().second); }
uint32_t AvSelectGetHover() { return AvSelectStateRef().hover; }

void AvSelectSetHover(uint32_t agent)
{
    if (!AvSelectCheckData(agent, "hovered agent")) return;
    if (!AvManagerDisplayActive() || agent == AvSelectStateRef().hover) return;
    if (AvSelectStateRef().hover != 0) AvAgentSetHover(Asserted(AvSelectStateRef().hover), 0);
    if (agent != 0) AvAgentSetHover(Asserted(agent), 1);
    AvSelectStateRef().hover = agent;
}

void AvSelectSetAutoTarget(uint32_t on)
{
    const uint32_t value = on ? 1 : 0;
    if (value == AvSelectStateRef().autoTarget) return;
    AvSelectStateRef().autoTarget = value;
    AvSelectRecompute();
}

void AvSelectSetAutoNear(uint32_t on)
{
    const uint32_t value = on ? 1 : 0;
    if (value == AvSelectStateRef().autoNear) return;
    AvSelectStateRef().autoNear = value;
    AvSelectRecompute();
}

uint32_t AvSelectIsSelectable(uint32_t agent)
{
    if (AvMapGetInstanceType() == 0) return 0;
    CAvatar* a = AvManagerGetAvatar(agent);
    if (a == nullptr) return 0;
    if (a->kind == AV_KIND_CHAR && (AvCharNameFlags(static_cast<CCharAvatar*>(a)) & kNameUnselectable)) return 0;
    return 1;
}


// ---- the frame and the module's life ----







// ---- the automatic second slot ----

void AvSelectRecompute()
{
    uint32_t candidate = 0;
    if (AvManagerDisplayActive()) {
        if (AvSelectStateRef().autoTarget) candidate = AvSelectFindFront();
        if (candidate == 0 && AvSelectStateRef().autoNear) candidate = AvSelectFindNear();
    }
    if (candidate == AvSelectStateRef().second) return;
    AvSelectStateRef().hold = kHoldSeconds;
    AvSelectSet(AvSelectStateRef().first, candidate);
}

uint32_t AvSelectFindFront()
{
    Vec3 view{};
    AvManagerGetViewPos(&view);
    const Vec2& d = AvCameraGetDirection2D();
    const float boost = AvSelectStateRef().hold > 0 ? 1.0f + AvSelectStateRef().hold * 5.0f * 0.1000000238f : 1.0f;
    TArray<uint32_t> candidates;
    AvManagerCollect(kFrontMask, &candidates);
    uint32_t best = 0;
    float bestScore = 0;
    for (uint32_t id : candidates) {
        CAvatar* a = Asserted(id);
        const float dx = a->position.x - view.x, dy = a->position.y - view.y;
        const float d2 = dx * dx + dy * dy;
        if (d2 > kFrontReach2) continue;
        const float f = MathFastSqrt(d2);
        const float near = std::fmax(0.0f, (168.0f - f) * 0.005952381f);
        const float c = f > 0 ? (dx * d.x + dy * d.y) / f : 0.0f;
        const float cone = c > 0.5f ? ((c - 0.5f) * 2.0f) * ((c - 0.5f) * 2.0f) * ((c - 0.5f) * 2.0f) : 0.0f;
        const float far = std::fmax(0.0f, (12499.997f - f) * 0.00008000002f);
        const float score =
            ((1.0f - (1.0f - near) * (1.0f - near)) * 0.2f + near + cone * (far - near)) * 0.8333333f;
        float against = bestScore;
        if (id == AvSelectStateRef().second)
            against /= boost;
        else if (best != 0 && best == AvSelectStateRef().second)
            against *= boost;
        if (against < score) {
            best = id;
            bestScore = score;
        }
    }
    ED_ASSERT((best != 0) == (bestScore != 0));
    return best;
}

uint32_t AvSelectFindNear()
{
    Vec3 view{};
    AvManagerGetViewPos(&view);
    TArray<uint32_t> candidates;
    AvManagerCollect(kNearMask, &candidates);
    uint32_t best = 0;
    float bestD2 = kNearReach2;
    for (uint32_t id : candidates) {
        const CAvatar* a = Asserted(id);
        const float dx = a->position.x - view.x, dy = a->position.y - view.y, dz = a->position.z - view.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        if (d2 <= bestD2 && (best == 0 || d2 < bestD2)) {
            best = id;
            bestD2 = d2;
        }
    }
    return best;
}

// ---- rings and the walk marker ----


namespace {

// The marker's ghost ended by itself (its sequence is over): the slot no
// longer holds it.
void WalkMarkerEnded(void* ghost)
{
    ED_ASSERT(AvSelectStateRef().walkMarker == ghost);
    AvSelectStateRef().walkMarker = nullptr;
}

} // namespace

void AvSelectPlaceWalkMarker(const Vec3& point)
{
    if (AvSelectStateRef().walkMarker != nullptr) GhostDestroy(AvSelectStateRef().walkMarker);
    AvSelectStateRef().walkMarker = nullptr;
    if (!AvManagerDisplayActive()) return;
    char16_t name[FILE_ID_NAME_CHARS + 1] = {};
    FileIdEncode(kWalkMarkerFile, 0, name);
    void* marker = GhostCreateFromFile(name, 0, 0, point, 2);
    // The marker model comes from the archive: one that cannot be made is
    // logged and no marker shows.
    if (marker == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "AvSelect: the walk marker (file %u) could not be shown", kWalkMarkerFile);
        return;
    }
    AvSelectStateRef().walkMarker = marker;
    GhostSetEndCallback(marker, WalkMarkerEnded);
}

// ---- target cycling ----

uint32_t AvCycleScore(CAvatar* a, float* score)
{
    uint32_t penalty = 0;
    if (!a->Filter(Cycle().mask, &penalty)) return 0;
    const float dx = a->position.x - Cycle().x, dy = a->position.y - Cycle().y;
    const float angle = Angle01(std::atan2(dy, dx));
    float d = Cycle().angle - angle;
    if (d < 0) d += kTwoPi;
    if (d > kPi) d = kTwoPi - d;
    *score = d * 3.1830988f + static_cast<float>(penalty) * 750.0f + MathFastSqrt(dx * dx + dy * dy);
    return *score <= kCycleLimit ? 1 : 0;
}

uint32_t AvSelectTargetNearest(uint32_t mask)
{
    Cycle().current = nullptr;
    ListUnlinkAll(Visited());
    Cycle().mask = mask;
    if (!CycleBegin(mask)) return CycleResult(nullptr);
    CAvatar* best = nullptr;
    float bestScore = kCycleLimit;
    const uint32_t n = AvManagerTableSize();
    for (uint32_t id = 0; id < n; ++id) {
        CAvatar* a = AvManagerGetAvatar(id);
        float score = 0;
        if (a == nullptr || !AvCycleScore(a, &score) || score >= bestScore) continue;
        best = a;
        bestScore = score;
    }
    if (best != nullptr) ListLink(Visited(), LinksOf(best), LIST_LINK_BEFORE, nullptr);
    Cycle().current = best;
    return CycleResult(best);
}

// One cycling step forward or back: the next accepted target after the
// current one, else the best one not offered yet (entered at that end of the
// offered list), else the walk starts over from the list's start.
static uint32_t CycleStep(uint32_t mask, bool forward)
{
    if (!CycleBegin(mask)) return CycleResult(nullptr);
    const uint32_t where = forward ? LIST_LINK_BEFORE : LIST_LINK_AFTER;
    CAvatar* found = Cycle().current ? WalkAccepted(Cycle().current, forward) : nullptr;
    if (found == nullptr) {
        found = BestUnvisited(forward);
        if (found != nullptr) {
            ListLink(Visited(), LinksOf(found), where, nullptr);
        } else if (Cycle().current != nullptr && !ListIsEmpty(Visited())) {
            found = WalkAccepted(nullptr, forward);
            if (found != nullptr) ListLink(Visited(), LinksOf(found), where, nullptr);
        }
    }
    Cycle().current = found;
    return CycleResult(found);
}

uint32_t AvSelectTargetNext(uint32_t mask) { return CycleStep(mask, true); }

uint32_t AvSelectTargetPrev(uint32_t mask) { return CycleStep(mask, false); }

uint32_t AvCycleGetCurrent() { return Cycle().current ? Cycle().current->agent : 0; }
uint32_t AvCycleVisitedCount() { return ListCount(Visited()); }

void AvSelectGetInfo(AvSelectInfo* out)
{
    out->hold = AvSelectStateRef().hold;
    out->countdown = AvSelectStateRef().countdown;
    out->pendingFirst = AvSelectStateRef().pendingFirst;
}
