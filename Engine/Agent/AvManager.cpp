// AvManager: the owner of every avatar of the current map. See AvManager.h
// for the invariants.
#include "Engine/Agent/AvManager.h"

#include <cmath>
#include <cstddef>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvNeighbour.h"
#include "Engine/Agent/AvSeq.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapAltitude.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Model/Model.h"
#include "Products/Kv/State/CharCliApi.h"
#include "Products/Kv/State/MsCliApi.h"

namespace {

// Runs the avatars through one state object, reached through M(), whose agent table, two kind
// lists and partition hold the same avatars, so AvManagerAdd and AvManagerRemove must change them
// together. Each frame AvManagerUpdate advances the avatars and re-files them by position;
// AvManagerDrawList then marks the visible cells and gathers models, noting each avatar's run in
// the draw list. Picking reads both results, the cell stamps and the runs, so it depends on an
// earlier draw pass. The suspend counter, controlled agent and label filters are shared values
// that are pushed into avatar flags when they change.
constexpr float kPickLength = 5000.0f;
constexpr float kNoControlledLimit = 500.0f;
// Marking uses the smaller slack and keeping the larger one, so an avatar at the edge of the
// pointer ray does not gain and lose its flag on alternate picks.
constexpr float kMarkSlack = 0.025f;
constexpr float kKeepSlack = 0.125f;

struct AvManagerState {
    uint32_t started = 0;
    TArray<CAvatar*> table{64};
    List chars;
    List others;
    Partition partition;
    uint32_t controlled = 0;
    uint32_t marker = 0;
    Vec3 viewPos{0, 0, 0};
    uint32_t flags = 0;
    int32_t suspend = 0;
    uint32_t engaged = 0;
    uint32_t filterAlways = 0;
    uint32_t filterNear = 0;
    uint32_t textStyle = 0;
    TArray<CAvatar*> pointerNear{64};
    TArray<HHandle> drawList{64};
    TArray<HHandle> closeQueue{64};
    TArray<void*> scratch{64};
};

AvManagerState& M()
{
    static AvManagerState state;
    return state;
}

bool Accepts(CAvatar* a, uint32_t mask, uint32_t* penalty)
{
    uint32_t p = 0;
    const uint32_t r = a->Filter(mask, &p);
    if (penalty) *penalty = p;
    return r != 0;
}

// True when either of the entry's stamps equals the partition's current one. The query and marking
// in AvManagerDrawList must therefore run before CollectList relies on this.
bool InVisibleCell(const CAvatar* a)
{
    const int32_t stamp = M().partition.stamp;
    return a->entry.stampA == stamp || a->entry.stampB == stamp;
}

// Files the avatar under its ground position and radius. AvManagerAdd does this once and
// AvManagerUpdate repeats it after each avatar's Update, since the position may have changed.
void Place(CAvatar* a)
{
    PartitionPlacePoint(&M().partition, static_cast<AvLinks*>(a), a->position.x, a->position.y, a->Radius());
}

// Runs CollectModels over one kind list, recording each avatar's run of
// handles in the draw list.
void CollectList(List* list, float seconds)
{
    AvManagerState& m = M();
    for (AvLinks* l = ListHeadT<AvLinks>(list); l; l = ListNextT(list, l)) {
        CAvatar* a = AvFromLinks(l);
        const uint32_t culled = InVisibleCell(a) ? 0 : 1;
        // The run is the growth of the list: with 12 handles before the call and 15 after it,
        // modelFirst is 12 and modelCount 3.
        const uint32_t before = m.drawList.Count();
        if (a->CollectModels(culled, seconds, &m.drawList)) {
            a->modelFirst = static_cast<uint16_t>(before);
            a->modelCount = static_cast<uint16_t>(m.drawList.Count() - before);
        } else {
            // An empty run keeps AvManagerPickRay from testing handles that now belong to another
            // avatar.
            a->modelFirst = 0;
            a->modelCount = 0;
        }
    }
}

// The draw list owns one reference per handle, so each is closed before the count drops to 0. Runs
// recorded earlier no longer match the list until CollectList writes them again.
void CloseDrawList()
{
    AvManagerState& m = M();
    for (HHandle h : m.drawList) HandleClose(h);
    m.drawList.Shrink(0);
}

} // namespace

// ---- life ----

void AvManagerStartup()
{
    AvManagerState& m = M();
    ED_ASSERT(!m.started);
    AvSeqStartup();
    // Both lists thread through the same kindLink node, which is why an avatar can be in only one
    // of them at a time.
    ListInitAt(&m.chars, offsetof(AvLinks, kindLink));
    ListInitAt(&m.others, offsetof(AvLinks, kindLink));
    PartitionInit(&m.partition);
    float rect[4];
    MapGetRect(rect);
    PartitionSetBoundsMasked(&m.partition, PartitionRect{rect[0], rect[1], rect[2], rect[3]}, AV_PARTITION_FACTOR,
                             AV_PARTITION_BASE, AV_PARTITION_REACH, offsetof(AvLinks, entry));
    m.controlled = 0;
    m.marker = 0;
    m.filterAlways = 0;
    m.filterNear = 0;
    m.engaged = 0;
    m.flags = 0;
    m.suspend = 0;
    m.viewPos = Vec3{0, 0, 0};
    m.started = 1;
}

uint32_t AvManagerIsStarted()
{
    return M().started;
}

void AvManagerShutdown()
{
    AvManagerState& m = M();
    if (!m.started) return;
    // Goes from the highest id down and tests the count again, because removing the last avatar
    // also trims the empty entries below it. With avatars at 3 and 9, removing 9 leaves 4 entries,
    // so 8 down to 4 are skipped and 3 is next.
    for (uint32_t i = m.table.Count(); i-- > 0;) {
        if (i < m.table.Count() && m.table[i]) AvManagerRemove(m.table[i]);
    }
    // Flushed after the removals, so a handle queued while they ran is closed too, and before the
    // queue's memory is freed.
    AvManagerFlushClose();
    CloseDrawList();
    m.table.Free();
    m.pointerNear.Free();
    m.drawList.Free();
    m.closeQueue.Free();
    m.scratch.Free();
    PartitionDestroy(&m.partition);
    m.started = 0;
}

// Takes ownership of the avatar, which AvManagerRemove later deletes. The agent id must be set
// beforehand, since it is the table index, and its slot must be empty.
void AvManagerAdd(CAvatar* a)
{
    AvManagerState& m = M();
    ED_ASSERT(m.started && a);
    const uint32_t id = a->agent;
    if (m.table.Count() <= id) {
        const uint32_t old = m.table.Count();
        m.table.Grow(id + 1, id + 1);
        // Lookups and loops read null as "no avatar", so the gap is cleared as well: growing from
        // 4 entries for id 9 nulls 4 to 9 before slot 9 is filled.
        for (uint32_t i = old; i <= id; ++i) m.table[i] = nullptr;
    }
    ED_ASSERT(m.table[id] == nullptr);
    m.table[id] = a;
    ListLink(a->kind == AV_KIND_CHAR ? &m.chars : &m.others, static_cast<AvLinks*>(a), LIST_LINK_BEFORE, nullptr);
    Place(a);
    // The filter setters visit only avatars already in the table, so a newcomer has to be given
    // the current masks here.
    AvManagerRefreshLabelFilters(a);
}

namespace {

// Empties the slot and cuts trailing nulls so that the table ends at its last avatar. Gaps below
// that avatar stay, which is why loops over the table test for null.
void ClearSlot(uint32_t id)
{
    AvManagerState& m = M();
    m.table[id] = nullptr;
    uint32_t n = m.table.Count();
    while (n > 0 && m.table[n - 1] == nullptr) --n;
    m.table.Shrink(n);
}

} // namespace

// Detaches the avatar from everything that refers to it and deletes it last; the caller's pointer
// is invalid afterwards. The avatar must be the one stored at its own agent id.
void AvManagerRemove(CAvatar* a)
{
    AvManagerState& m = M();
    ED_ASSERT(a && a->agent < m.table.Count() && m.table[a->agent] == a);
    // A link whose prev is itself is in no cycle. AvCycleRemove must leave it in that state, as
    // the assertion below checks.
    if (a->cycleLink.prev != &a->cycleLink) AvCycleRemove(a);
    ED_ASSERT(a->cycleLink.prev == &a->cycleLink);
    if (a->flags & AV_FLAG_POINTER_NEAR) {
        for (uint32_t i = 0; i < m.pointerNear.Count(); ++i) {
            if (m.pointerNear[i] != a) continue;
            // Fills the hole with the last entry, so the order of the list is not kept. A pointer
            // left here would be read after the delete by the next AvManagerPickRay.
            m.pointerNear[i] = m.pointerNear.Back();
            m.pointerNear.Shrink(m.pointerNear.Count() - 1);
            break;
        }
    }
    AvSelectDrop(a->agent, a->kind == AV_KIND_CHAR ? 1 : 0);
    a->Halt();
    ListUnlink(a->kind == AV_KIND_CHAR ? &m.chars : &m.others, static_cast<AvLinks*>(a));
    ClearSlot(a->agent);
    PartitionRemove(&m.partition, static_cast<AvLinks*>(a));
    delete a;
}

// ---- lookups ----

CAvatar* AvManagerGetAvatar(uint32_t agent)
{
    AvManagerState& m = M();
    return agent < m.table.Count() ? m.table[agent] : nullptr;
}

namespace {

CAvatar* OfKind(uint32_t agent, uint32_t kind)
{
    CAvatar* a = AvManagerGetAvatar(agent);
    return a && a->kind == kind ? a : nullptr;
}

} // namespace

CAvatar* AvManagerGetChar(uint32_t agent)
{
    return OfKind(agent, AV_KIND_CHAR);
}

CAvatar* AvManagerGetGadget(uint32_t agent)
{
    return OfKind(agent, AV_KIND_GADGET);
}

CAvatar* AvManagerGetItem(uint32_t agent)
{
    return OfKind(agent, AV_KIND_ITEM);
}

uint32_t AvManagerTableSize()
{
    return M().table.Count();
}

// ---- controlled agent and marker ----

uint32_t AvManagerGetControlled()
{
    AvManagerState& m = M();
    return AvManagerGetAvatar(m.controlled) ? m.controlled : 0;
}

namespace {

void RefreshItems()
{
    // Items are linked in the second list, since only AV_KIND_CHAR goes into the first.
    List* list = &M().others;
    for (AvLinks* l = ListHeadT<AvLinks>(list); l; l = ListNextT(list, l)) {
        CAvatar* a = AvFromLinks(l);
        if (a->kind == AV_KIND_ITEM) ItemAvatarRefreshState(a);
    }
}

} // namespace

// Moves control to the agent, whose avatar need not exist, and ends marker observation. Passing
// the current agent again clears its controlled state and sets it once more.
void AvSetControlledAgent(uint32_t agent)
{
    AvManagerState& m = M();
    CAvatar* old = AvManagerGetChar(m.controlled);
    CAvatar* now = AvManagerGetChar(agent);
    if (old) AvCharSetControlled(old, 0);
    if (now) AvCharSetControlled(now, 1);
    // Fetched before m.controlled is overwritten, and of whatever kind, because the label filters
    // apply to all avatars and not just to characters.
    CAvatar* oldAny = AvManagerGetAvatar(m.controlled);
    m.controlled = agent;
    m.marker = 0;
    // Controlling an agent other than the player's own counts as observing.
    if (agent != CharCliGetPlayerAgent(MsCliGetOwnPlayerNumber()))
        m.flags |= AV_MGR_OBSERVING;
    else
        m.flags &= ~AV_MGR_OBSERVING;
    // Runs after the new id is stored, so code reached from here sees the new agent through
    // AvManagerGetControlled.
    RefreshItems();
    if (CAvatar* a = AvManagerGetAvatar(agent)) AvManagerRefreshLabelFilters(a);
    if (oldAny && oldAny != AvManagerGetAvatar(agent)) AvManagerRefreshLabelFilters(oldAny);
}

// Replaces the controlled agent by a marker and puts the view position at the marker's ground
// point. The marker must have an entry, or the assertion fires.
void AvManagerObserveMarker(uint32_t marker)
{
    AvManagerState& m = M();
    // Kept from before the reset, because its label flags are evaluated again once it is no longer
    // controlled.
    CAvatar* previous = AvManagerGetAvatar(m.controlled);
    if (CAvatar* c = AvManagerGetChar(m.controlled)) AvCharSetControlled(c, 0);
    m.controlled = 0;
    m.flags |= AV_MGR_OBSERVING;
    m.marker = marker;
    ChCliMarker entry;
    const uint32_t found = CharCliGetMarkerEntry(marker, &entry);
    ED_ASSERT(found);
    m.viewPos = Vec3{entry.position.x, entry.position.y,
                     MapGetAltitude(entry.position.x, entry.position.y, entry.position.plane, 0.0f)};
    RefreshItems();
    if (previous) AvManagerRefreshLabelFilters(previous);
}

uint32_t AvManagerGetMarker()
{
    return M().marker;
}

void AvManagerGetViewPos(Vec3* out)
{
    *out = M().viewPos;
}

void AvManagerSetViewPos(const Vec3& position)
{
    M().viewPos = position;
}

// ---- flags and counters ----

void AvManagerSetFlags(uint32_t mask)
{
    M().flags |= mask;
}

void AvManagerClearFlags(uint32_t mask)
{
    M().flags &= ~mask;
}

uint32_t AvManagerTestFlags(uint32_t mask)
{
    return M().flags & mask;
}

uint32_t AvManagerIsObserving()
{
    return (MsCliIsObserving() || (M().flags & AV_MGR_OBSERVING)) ? 1 : 0;
}

uint32_t AvManagerDisplayActive()
{
    return M().suspend >= 0 ? 1 : 0;
}

// Suspensions nest by counting down from 0: two calls give -1 and -2, and the display is active
// again after two resumes. Only the step away from 0 touches the selection and the avatars' flags.
int32_t AvManagerSuspend()
{
    AvManagerState& m = M();
    if (m.suspend == 0) {
        AvSelectSuspend(1);
        for (CAvatar* a : m.table)
            if (a) AvAgentSetFlag(a, AV_FLAG_SUSPENDED, 1);
    }
    return --m.suspend;
}

int32_t AvManagerResume()
{
    AvManagerState& m = M();
    ++m.suspend;
    // Only the resume that brings the count back to 0 lifts the suspension, in the reverse order
    // of AvManagerSuspend: avatars first, then the selection.
    if (m.suspend == 0) {
        for (CAvatar* a : m.table)
            if (a) AvAgentSetFlag(a, AV_FLAG_SUSPENDED, 0);
        AvSelectSuspend(0);
    }
    return m.suspend;
}

void AvManagerEngagedInc()
{
    ++M().engaged;
}

void AvManagerEngagedDec()
{
    ED_ASSERT(M().engaged != 0);
    --M().engaged;
}

uint32_t AvManagerAnyEngaged()
{
    return M().engaged != 0 ? 1 : 0;
}

uint32_t AvManagerGetTextStyle()
{
    return M().textStyle;
}

void AvManagerSetTextStyle(uint32_t style)
{
    M().textStyle = style;
}

// ---- label filters ----

namespace {

void ApplyFilter(CAvatar* a, uint32_t mask, uint32_t flag)
{
    // A mask of 0 turns the label flag off without asking the avatar's Filter.
    AvAgentSetFlag(a, flag, (mask != 0 && Accepts(a, mask, nullptr)) ? 1 : 0);
}

} // namespace

void AvManagerRefreshLabelFilters(CAvatar* a)
{
    ApplyFilter(a, M().filterAlways, AV_FLAG_LABEL_ALWAYS);
    ApplyFilter(a, M().filterNear, AV_FLAG_LABEL_NEAR);
}

// Applies the mask to the present avatars and stores it for later ones, which get it through
// AvManagerRefreshLabelFilters. An unchanged mask returns early, so it does not re-evaluate
// anything.
void AvSetLabelFilterAlways(uint32_t mask)
{
    AvManagerState& m = M();
    if (mask == m.filterAlways) return;
    for (CAvatar* a : m.table)
        if (a) ApplyFilter(a, mask, AV_FLAG_LABEL_ALWAYS);
    m.filterAlways = mask;
}

void AvSetLabelFilterNear(uint32_t mask)
{
    AvManagerState& m = M();
    if (mask == m.filterNear) return;
    for (CAvatar* a : m.table)
        if (a) ApplyFilter(a, mask, AV_FLAG_LABEL_NEAR);
    m.filterNear = mask;
}

// ---- collecting ----

void AvManagerCollect(uint32_t mask, TArray<uint32_t>* out)
{
    for (CAvatar* a : M().table)
        if (a && Accepts(a, mask, nullptr)) out->Add(a->agent);
}

void AvManagerCollectInRect(const float rect[4], uint32_t mask, TArray<uint32_t>* out)
{
    AvManagerState& m = M();
    // The scratch array is shared and must be empty on entry; a nested call would mix two results.
    // The shrink at the end restores this.
    ED_ASSERT(m.scratch.Empty());
    const PartitionRange range = PartitionClipRect(&m.partition, PartitionRect{rect[0], rect[1], rect[2], rect[3]});
    PartitionGatherCells(&m.partition, range);
    PartitionCollectObjects(&m.partition, &m.scratch);
    for (void* o : m.scratch) {
        CAvatar* a = AvFromLinks(o);
        if (Accepts(a, mask, nullptr)) out->Add(a->agent);
    }
    m.scratch.Shrink(0);
}

// ---- picking ----

CAvatar* AvManagerPick(uint32_t mask, float x, float y)
{
    Vec3 origin, far;
    // Two points under the same screen position, at depth 0 and depth 1, define the ray.
    GrTransUnproject(&origin, 0, x, y);
    GrTransUnproject(&far, 1, x, y);
    return AvManagerPickRay(mask, origin, far);
}

CAvatar* AvManagerPickRay(uint32_t mask, const Vec3& origin, const Vec3& far)
{
    AvManagerState& m = M();
    if (!std::isfinite(origin.x) || !std::isfinite(origin.y) || !std::isfinite(origin.z) || !std::isfinite(far.x) ||
        !std::isfinite(far.y) || !std::isfinite(far.z))
        return nullptr;
    Vec3 dir;
    Vec3Normalize(&dir, Vec3Sub(far, origin));
    // The ray starts with a limit of 5000, and the terrain test receives that limit by address.
    // The value it leaves bounds every avatar test below.
    float length = kPickLength;
    MapIntersectTerrain(origin, dir, &length);

    // HitTest results must lie beyond this limit. With the controlled avatar 800 units from the
    // origin it is about 720, so avatars well in front of it, seen from the camera, are passed
    // over.
    float nearLimit = kNoControlledLimit;
    if (CAvatar* c = AvManagerGetAvatar(AvManagerGetControlled()))
        nearLimit = 0.9f * MathFastSqrt(Vec3LengthSq(Vec3Sub(c->position, origin)));

    const uint32_t active = AvManagerDisplayActive();
    // First drops the flag from avatars that are hidden, filtered out or too far from the ray, or
    // from all of them while suspended. The list is then emptied, and the table loop adds the
    // remaining ones again.
    for (CAvatar* a : m.pointerNear) {
        const bool keep = InVisibleCell(a) && Accepts(a, mask, nullptr) && active &&
                          AvAgentRayNear(a, origin, dir, length, kKeepSlack);
        if (!keep) AvAgentSetFlag(a, AV_FLAG_POINTER_NEAR, 0);
    }
    m.pointerNear.Shrink(0);

    CAvatar* first = nullptr;
    CAvatar* second = nullptr;
    float best = length;
    float best2 = length;
    for (CAvatar* a : m.table) {
        if (!a || !InVisibleCell(a)) continue;
        uint32_t p = 0;
        if (!Accepts(a, mask, &p)) continue;
        if (active && !(m.flags & AV_MGR_NO_POINTER_MARKS)) {
            if (a->flags & AV_FLAG_POINTER_NEAR) {
                m.pointerNear.Add(a);
            } else if (AvAgentRayNear(a, origin, dir, length, kMarkSlack)) {
                m.pointerNear.Add(a);
                AvAgentSetFlag(a, AV_FLAG_POINTER_NEAR, 1);
            }
        }
        float h = 0;
        if (a->HitTest(dir, origin, length, &h)) {
            // Each penalty step counts as 200 units: penalty 1 at distance 900 weighs 1100 and
            // loses to an unpenalised hit at 1000. The cap at length keeps a penalised hit
            // eligible when nothing better is found.
            const float w = std::fmin(length, static_cast<float>(p) * 200.0f + h);
            // The comparison includes equality, so of two equal weights the avatar with the higher
            // agent id wins.
            if (w > nearLimit && w <= best) {
                first = a;
                best = w;
            }
        }
        // Fallback against the collected models, tried only until some HitTest has succeeded. Its
        // result is returned only if no avatar passes the first test, and it uses a fixed near
        // limit of 20 instead of the controlled avatar's distance.
        if (!first) {
            for (uint32_t i = 0; i < a->modelCount; ++i) {
                const uint32_t at = a->modelFirst + i;
                // Runs date from the last collection, so an index past the present end of the list
                // stops the loop.
                if (at >= m.drawList.Count()) break;
                float hit = length;
                if (!AvAgentModelRayTest(a, m.drawList[at], origin, dir, &hit)) continue;
                const float w = std::fmin(length, static_cast<float>(p) * 200.0f + hit);
                if (w > 20.0f && w <= best2) {
                    second = a;
                    best2 = w;
                }
            }
        }
    }
    return first ? first : second;
}

uint32_t AvManagerPointerNearCount()
{
    return M().pointerNear.Count();
}

// ---- frame ----

void AvManagerUpdate(float seconds)
{
    AvManagerState& m = M();
    // Handles queued since the last update are closed before any avatar runs.
    if (!m.closeQueue.Empty()) AvManagerFlushClose();
    AvCharUpdateData(seconds);
    // On congestion the queued work is flushed and every character halted before the normal update
    // goes on.
    if (AvCharQueueCongested()) {
        LogMsg(LOG_LEVEL_ERROR, "Sequence queue congestion");
        AvCharFlushWorld();
        for (CAvatar* a : m.table)
            if (a && a->kind == AV_KIND_CHAR) a->Halt();
    }
    // Indexes and reads the count on each pass, so the table may change size during an Update. The
    // avatar being updated must survive its own call, because Place uses it next.
    for (uint32_t i = 0; i < m.table.Count(); ++i) {
        CAvatar* a = m.table[i];
        if (!a) continue;
        a->Update(seconds);
        Place(a);
    }
}

void AvManagerDrawList(float seconds, TArray<HHandle>* out)
{
    AvManagerState& m = M();
    AvCharBarAdvanceMarker(seconds);
    CloseDrawList();
    const Vec3& eye = AvCameraGetEye();
    const uint32_t level = m.partition.level;
    // Query and marking come before both CollectList calls, which tell each avatar whether it is
    // culled from the resulting stamps.
    PartitionQueryMasked(&m.partition, eye.x, eye.y, MapVisGetGrid(0, level), MapVisGetGrid(1, level));
    PartitionMarkObjects(&m.partition);
    if (!ListIsEmpty(&m.chars)) {
        // Both transform stacks are saved around the character pass and the render target is reset
        // after it, so changes made while collecting characters do not carry over to the other
        // avatars.
        GrTransPush(1);
        GrTransPush(0);
        const uint32_t before = m.drawList.Count();
        CollectList(&m.chars, seconds);
        GrDeviceSetRenderTarget(nullptr, nullptr, 1);
        GrTransPop(1, 1);
        GrTransPop(0, 1);
        // The view is attached only to the handles the characters added. The data pointer is taken
        // after collecting, since the array may have moved while growing.
        const uint32_t added = m.drawList.Count() - before;
        if (added) GrModelsAttachView(added, m.drawList.Data() + before);
    }
    CollectList(&m.others, seconds);
    AvMannequinCollect(eye, &m.drawList);
    for (HHandle h : m.drawList) out->Add(HandleDuplicate(h));
}

uint32_t AvManagerDrawModel(HModel model, TArray<HHandle>* drawList, float seconds, uint32_t flags)
{
    const uint32_t before = drawList->Count();
    const uint32_t result = ModelUpdateAnimation(model, drawList, seconds, flags);
    // Starts at the old count: earlier entries already hold the list's own reference, and
    // duplicating them again would leak one.
    for (uint32_t i = before; i < drawList->Count(); ++i) (*drawList)[i] = HandleDuplicate((*drawList)[i]);
    return result;
}

void AvManagerQueueClose(HHandle handle)
{
    M().closeQueue.Add(handle);
}

void AvManagerFlushClose()
{
    AvManagerState& m = M();
    for (HHandle h : m.closeQueue) HandleClose(h);
    m.closeQueue.Shrink(0);
}

const TArray<HHandle>* AvManagerGetDrawList()
{
    return &M().drawList;
}

Partition* AvManagerGetPartition()
{
    return &M().partition;
}
