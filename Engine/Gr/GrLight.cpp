// GrLight: lights, light zones and the device's 32 light slots.
//
// A zone's list holds its lights that are on and not held in its partition,
// directional lights at the front and point lights at the back; a point light
// of finite far range in a zone with a partition lives in the partition only.
// Each light is filed again after every change of on, range or position.
//
// The slot table is a least-recently-used list of 32 entries {slot, light}:
// free entries stand at the front, entries given out behind them, the most
// recently used last. A light's record is sent when it takes an entry; it is
// sent again only after its entry was released (any change of the light), a
// scene closed, or another light took the entry. A destroyed light releases
// its entry, so no entry ever names a dead light.
#include "Engine/Gr/GrLight.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/grint.h"
#include "Engine/Services/Partition.h"

namespace {

// Default of both ranges in NewLight. An infinite near range makes Reaches accept any bound, and
// an infinite far range keeps a point light out of the partition.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Slots are also bits of the 32-bit masks lights and claimed, so this count can't grow without
// widening those masks.
constexpr uint32_t kSlots = 32;
// One past the last slot, so it can never be a real one. It must be tested before it is used as a
// shift count or index, as Take does.
constexpr uint32_t kNoSlot = 32;
constexpr uint32_t kPerfLightPeak = 5;

// The light's state, standard layout so that the zone list and the partition
// can address its link and its entry by offset.
struct GrLightRec {
    // A plain pointer back to the object that contains this record. The zone's destructor needs it
    // because its list and partition hand back records, not objects.
    CRefCounted* owner;   // the light object this state belongs to
    // An ordinary light holds a reference on its zone, so the zone outlives it. A copy holds none,
    // because the zone holds the copy and the two would otherwise keep each other alive.
    CGrLightZone* zone;
    uint32_t kind;
    float colour[3];    // blue, green, red
    float ambient[3];   // blue, green, red
    Vec3 vector;        // direction or position
    float rangeNear;
    float rangeFar;
    uint32_t on;
    // The slot last given to the light. It isn't reset when another light takes that slot, so it
    // proves nothing by itself: the light owns the slot only while holder[slot] points back to it.
    uint32_t slot;
    uint32_t zoneCopy;   // a copy made by GrLightZoneClone: held by its zone, holds no zone reference
    ListNode link;
    PartitionEntry entry;
};

constexpr int32_t kLinkOffset = static_cast<int32_t>(offsetof(GrLightRec, link));
constexpr int32_t kEntryOffset = static_cast<int32_t>(offsetof(GrLightRec, entry));

class CGrLight;

// The slot table.
struct SlotTable {
    // Null marks a free entry. These are uncounted pointers, which is why a light's destructor has
    // to release its slot.
    GrLightRec* holder[kSlots] = {};
    // A permutation of 0 to 31: each slot number occurs exactly once. MoveTo relies on this to end
    // its search.
    uint8_t order[kSlots];   // front .. back
    SlotTable()
    {
        for (uint32_t i = 0; i < kSlots; ++i)
            order[i] = static_cast<uint8_t>(i);
    }
};

struct LightGlobals {
    // Neither zone pointer here takes a reference. The zone's destructor resets whichever of them
    // names it.
    CGrLightZone* defaultZone = nullptr;
    CGrLightZone* currentZone = nullptr;
    SlotTable slots;
    uint32_t peak = 0;
    uint32_t live = 0;
    // Scratch list for GatherZone, kept between calls so that gathering for a model need not
    // allocate a new one. It holds nothing of value after a gather.
    TArray<void*> collected{64};
};

// Built on the first call, so the state is ready even if a light call comes before this file's
// other statics would be set up.
LightGlobals& G()
{
    static LightGlobals g;
    return g;
}

}  // namespace

class CGrLightZone : public CRefCounted {
public:
    explicit CGrLightZone(uint32_t zoneFlags) : flags(zoneFlags) { ListInitAt(&lights, kLinkOffset); }
    ~CGrLightZone() override;

    List lights;
    uint32_t flags;
    // Kept together with rect so that GrLightZoneClone can build a partition of the same layout.
    uint32_t cellsPerSide = 0;
    Partition* partition = nullptr;
    PartitionRect rect{};
};

namespace {

class CGrLight : public CRefCounted {
public:
    CGrLight() { ++G().live; }
    ~CGrLight() override;
    GrLightRec rec{};
};

// Moves one slot number to an end of the order and closes the gap it leaves. With the order 0, 1,
// 2 .. 31, MoveTo(1, true) finds at = 1, shifts the 30 bytes behind it down by one and writes 1
// last, giving 0, 2 .. 31, 1.
void MoveTo(uint32_t slot, bool back)
{
    SlotTable& t = G().slots;
    uint32_t at = 0;
    while (t.order[at] != slot)
        ++at;
    if (back) {
        // Source and destination overlap, so this must stay memmove. The byte count equals the
        // entry count only because order holds single bytes.
        std::memmove(&t.order[at], &t.order[at + 1], kSlots - 1 - at);
        t.order[kSlots - 1] = static_cast<uint8_t>(slot);
    } else {
        std::memmove(&t.order[1], &t.order[0], at);
        t.order[0] = static_cast<uint8_t>(slot);
    }
}

// Frees the light's entry and puts it at the front, where AssignSlot looks first. Setters use this
// to force a resend: without an entry, the light gets a new record at its next gather. It does
// nothing for a light that owns no entry.
void ReleaseSlot(GrLightRec* light)
{
    SlotTable& t = G().slots;
    if (t.holder[light->slot] == light) {
        t.holder[light->slot] = nullptr;
        MoveTo(light->slot, false);
    }
}

// For example, the word 0x00FF8000 with intensity 1 gives blue 0, green 128 / 255 = 0.502 and red
// 1. Nothing is clamped, so an intensity above 1 can give values above 1.
void StoreColour(float out[3], uint32_t colour, float intensity)
{
    out[0] = static_cast<float>(colour & 0xFF) * intensity / 255.0f;
    out[1] = static_cast<float>((colour >> 8) & 0xFF) * intensity / 255.0f;
    out[2] = static_cast<float>((colour >> 16) & 0xFF) * intensity / 255.0f;
}

// The record lives inside the light object, so the pointer is good only as long as the light is.
GrLightRec* LightOf(HGrLight handle)
{
    CGrLight* const light = HandleGetAs<CGrLight>(handle, GR_KEY_LIGHT);
    ED_ASSERT(light != nullptr);
    return &light->rec;
}

// Files the light in its zone's list or partition after a change.
void File(GrLightRec* light)
{
    // Safe to repeat at any time, since it works from the record's present state and not from what
    // changed. The zone's partition, if it has one, must already be in place, as it decides where
    // a point light goes.
    CGrLightZone* const zone = light->zone;
    const bool partitioned = light->kind == GR_LIGHT_POINT && zone->partition != nullptr;
    if (!light->on) {
        ListUnlink(&zone->lights, light);
        if (partitioned)
            PartitionRemove(zone->partition, light);
        return;
    }
    if (partitioned) {
        // A partition can only place a light of limited extent, so a point light with an infinite
        // far range falls through to the zone's list.
        if (std::isfinite(light->rangeFar)) {
            ListUnlink(&zone->lights, light);
            PartitionPlacePoint(zone->partition, light, light->vector.x, light->vector.y, light->rangeFar);
            return;
        }
        // Also runs for a light that was never placed: a new light starts with an infinite far
        // range. Its partition entry must therefore be initialised before the first File.
        PartitionRemove(zone->partition, light);
    }
    // Directional lights go to the front and point lights to the back, so a gather hands slots to
    // the directional ones first.
    if (light->kind == GR_LIGHT_DIRECTIONAL)
        ListLink(&zone->lights, light, LIST_LINK_AFTER, nullptr);
    else
        ListLink(&zone->lights, light, LIST_LINK_BEFORE, nullptr);
}

void Unfile(GrLightRec* light)
{
    ListUnlink(&light->zone->lights, light);
    if (light->zone->partition != nullptr)
        PartitionRemove(light->zone->partition, light);
}

// Makes the default zone on first need. It becomes current only if no zone is, so a zone chosen
// earlier by GrLightZoneSetCurrent stays current.
CGrLightZone* DefaultZone()
{
    LightGlobals& g = G();
    if (g.defaultZone == nullptr) {
        g.defaultZone = new CGrLightZone(0);
        if (g.currentZone == nullptr)
            g.currentZone = g.defaultZone;
    }
    return g.defaultZone;
}

// Builds a light that is on, reaches everything and is filed at once. Callers set colour and
// ranges afterwards, which is fine because no record is sent before a gather. With zoneCopy set,
// the zone gets no reference.
CGrLight* NewLight(CGrLightZone* zone, uint32_t kind, uint32_t zoneCopy = 0)
{
    auto* const light = new CGrLight();
    GrLightRec* const rec = &light->rec;
    rec->owner = light;
    rec->zone = zone;
    rec->zoneCopy = zoneCopy;
    if (!zoneCopy)
        zone->RefAdd();
    rec->kind = kind;
    rec->rangeNear = kInfinity;
    rec->rangeFar = kInfinity;
    rec->on = 1;
    // Any value below 32 would do, but it must be a valid index: ReleaseSlot and AssignSlot look
    // up holder[slot] without a check.
    rec->slot = 0;
    ListLinkInitAt(rec, kLinkOffset);
    PartitionEntryInit(&rec->entry);
    ReleaseSlot(rec);
    File(rec);
    return light;
}

HGrLight Wrap(CGrLight* light)
{
    return HandleCreate(light, u"HGrLight", GR_KEY_LIGHT, nullptr, nullptr);
}

Partition* NewPartition(const PartitionRect& rect, uint32_t cellsPerSide)
{
    auto* const partition = new Partition;
    PartitionInit(partition);
    // Tells the partition where its entry sits inside a GrLightRec, so it has to be set before any
    // light is placed.
    partition->entryOffset = kEntryOffset;
    partition->stamp = 0;
    PartitionSetBounds(partition, rect, cellsPerSide);
    return partition;
}

void DeletePartition(Partition* partition)
{
    if (partition != nullptr) {
        PartitionDestroy(partition);
        delete partition;
    }
}

// Tests the bound against a cube around the light. A light at (10, 0, 0) with far range 5 reaches
// what overlaps (5, -5, -5) to (15, 5, 5). Directional lights keep their infinite near range, as
// GrLightSetRange asserts a point light, so their vector is never taken for a position here.
bool Reaches(const GrLightRec* light, const GrBound& bound)
{
    if (std::isinf(light->rangeNear) && light->rangeNear > 0)
        return true;
    const Vec3& p = light->vector;
    const float f = light->rangeFar;
    return GrBoundOverlapsBox(&bound, {p.x - f, p.y - f, p.z - f}, {p.x + f, p.y + f, p.z + f}) != 0;
}

// Gives the light a slot (kNoSlot when every entry is claimed) and sends its
// record when the entry's content changes.
uint32_t AssignSlot(GrLightRec* light, uint32_t deviceSlot, uint32_t claimed)
{
    SlotTable& t = G().slots;
    // The entry still holds this light's current values, since each change releases it. Marking it
    // as most recently used is enough and no record is sent.
    if (t.holder[light->slot] == light) {
        MoveTo(light->slot, true);
        return light->slot;
    }
    uint32_t slot = kNoSlot;
    // The light's former slot is free, so it goes back to the same number.
    if (t.holder[light->slot] == nullptr) {
        slot = light->slot;
    } else {
        // Takes the first unclaimed slot from the front: free ones come first, then the least
        // recently used. With claimed = 0b101 and the order starting 2, 0, 5, slots 2 and 0 are
        // passed over and 5 is taken. Claimed slots must keep their lights because the current
        // batch already uses them.
        for (uint32_t i = 0; i < kSlots; ++i) {
            if (!(claimed & (1u << t.order[i]))) {
                slot = t.order[i];
                break;
            }
        }
        if (slot == kNoSlot)
            return kNoSlot;
    }
    // The former holder isn't told. Its slot number stays as it was, and the holder test above
    // will fail for it the next time it is gathered.
    t.holder[slot] = light;
    MoveTo(slot, true);
    light->slot = slot;

    auto* const record = static_cast<DdiSetLight*>(GrDeviceSlotAppendRecord(deviceSlot, 2, sizeof(DdiSetLight)));
    record->head.opcode = DDI_OP_SET_LIGHT;
    record->slot = slot;
    record->kind = light->kind;
    std::memcpy(record->colour, light->colour, sizeof record->colour);
    std::memcpy(record->ambient, light->ambient, sizeof record->ambient);
    record->vector[0] = light->vector.x;
    record->vector[1] = light->vector.y;
    record->vector[2] = light->vector.z;
    record->rangeNear = light->rangeNear;
    record->rangeFar = light->rangeFar;
    return slot;
}

struct GatherState {
    uint32_t deviceSlot;
    const GrBound* bound;
    uint32_t pointLights;
    uint32_t* lights;
    uint32_t* claimed;
    uint32_t count;
};

// Returns false only when no slot could be had. A light that is skipped, because point lights are
// not wanted or it doesn't reach the bound, counts as success, so the walk goes on.
bool Take(GatherState* s, GrLightRec* light)
{
    if (light->kind == GR_LIGHT_POINT && !s->pointLights)
        return true;
    if (!Reaches(light, *s->bound))
        return true;
    const uint32_t slot = AssignSlot(light, s->deviceSlot, *s->claimed);
    // Must come before the shifts below: kNoSlot is 32, and shifting a 32-bit value by 32 is
    // undefined.
    if (slot == kNoSlot)
        return false;
    *s->lights |= 1u << slot;
    *s->claimed |= 1u << slot;
    ++s->count;
    return true;
}

// Offers the zone's list to Take first and then the partition's lights near the bound. It stops at
// the first light without a slot and leaves the bits already set as they are.
bool GatherZone(GatherState* s, CGrLightZone* zone)
{
    for (auto* light = ListHeadT<GrLightRec>(&zone->lights); light; light = ListNextT(&zone->lights, light)) {
        if (zone->partition != nullptr && light->kind == GR_LIGHT_POINT)
            ED_ASSERT(std::isinf(light->rangeFar));
        if (!Take(s, light))
            return false;
    }
    if (zone->partition != nullptr && s->pointLights) {
        const GrBound& b = *s->bound;
        // The partition is searched by x and y only; Reaches then tests z as well. A bound at
        // (100, 50) with radius 20 asks for the square 80, 30 to 120, 70.
        const PartitionRect square{b.centre.x - b.radius, b.centre.y - b.radius, b.centre.x + b.radius,
                                   b.centre.y + b.radius};
        PartitionGatherCells(zone->partition, PartitionClipRect(zone->partition, square));
        TArray<void*>& collected = G().collected;
        collected.Shrink(0);
        PartitionCollectObjects(zone->partition, &collected);
        for (void* object : collected) {
            if (!Take(s, static_cast<GrLightRec*>(object)))
                return false;
        }
    }
    // The count runs on through all zones of one GrLightGather, so the peak is the number of
    // lights taken for one model and not for one zone.
    if (s->count > G().peak)
        G().peak = s->count;
    return true;
}

}  // namespace

CGrLightZone::~CGrLightZone()
{
    // The default zone is cleared before the current one is tested. If this zone is both, current
    // then becomes null instead of pointing at the dying zone.
    LightGlobals& g = G();
    if (g.defaultZone == this)
        g.defaultZone = nullptr;
    if (g.currentZone == this)
        g.currentZone = g.defaultZone;
    // Only the copies a clone made can still be here: drop them.
    TArray<void*> held;
    // The lights are collected before any is released, because a light's destructor unlinks it
    // from the very list being walked.
    for (auto* light = ListHeadT<GrLightRec>(&lights); light; light = ListNextT(&lights, light))
        held.Add(light);
    if (partition != nullptr) {
        PartitionGatherCells(partition, partition->grid);
        PartitionCollectObjects(partition, &held);
    }
    for (void* object : held) {
        auto* const rec = static_cast<GrLightRec*>(object);
        ED_ASSERT(rec->zoneCopy);
        // Drops the reference taken in GrLightZoneClone. The light's destructor then unfiles it
        // from this zone, so the list and the partition have to exist until this loop is done.
        rec->owner->RefRelease();
    }
    if (partition != nullptr)
        PartitionClear(partition);
    DeletePartition(partition);
    ListUnlinkAll(&lights);
}

CGrLight::~CGrLight()
{
    // The slot and the filing go first, while the zone is sure to exist. Releasing the zone comes
    // last, as this may be its last reference.
    ReleaseSlot(&rec);
    Unfile(&rec);
    --G().live;
    if (!rec.zoneCopy)
        rec.zone->RefRelease();
}

HGrLight GrLightCreate(uint32_t kind, uint32_t colour, float intensity)
{
    ED_ASSERT(kind <= GR_LIGHT_POINT);
    CGrLight* const light = NewLight(DefaultZone(), kind);
    StoreColour(light->rec.colour, colour, intensity);
    return Wrap(light);
}

HGrLight GrLightCreateInZone(HGrLightZone zone, uint32_t kind, uint32_t colour, float intensity)
{
    ED_ASSERT(kind <= GR_LIGHT_POINT);
    CGrLight* const light = NewLight(GrLightZoneFromHandle(zone), kind);
    StoreColour(light->rec.colour, colour, intensity);
    return Wrap(light);
}

static void SetOn(HGrLight handle, uint32_t on)
{
    GrLightRec* const light = LightOf(handle);
    // Switching to the present state returns early, so the light keeps its slot and no record is
    // sent again.
    if (light->on == on)
        return;
    light->on = on;
    File(light);
    ReleaseSlot(light);
}

void GrLightEnable(HGrLight light) { SetOn(light, 1); }
void GrLightDisable(HGrLight light) { SetOn(light, 0); }

void GrLightSetColor(HGrLight handle, uint32_t colour, float intensity)
{
    GrLightRec* const light = LightOf(handle);
    StoreColour(light->colour, colour, intensity);
    ReleaseSlot(light);
}

void GrLightSetAltColor(HGrLight handle, uint32_t colour, float intensity)
{
    GrLightRec* const light = LightOf(handle);
    StoreColour(light->ambient, colour, intensity);
    ReleaseSlot(light);
}

void GrLightSetRange(HGrLight handle, float rangeNear, float rangeFar)
{
    GrLightRec* const light = LightOf(handle);
    ED_ASSERT(light->kind == GR_LIGHT_POINT);
    // Infinities compare equal, so setting the defaults again also ends here.
    if (light->rangeNear == rangeNear && light->rangeFar == rangeFar)
        return;
    light->rangeNear = rangeNear;
    light->rangeFar = rangeFar;
    ReleaseSlot(light);
    // The far range decides between list and partition and how far the partition entry extends, so
    // a change of range means filing again.
    File(light);
}

void GrLightSetDirection(HGrLight handle, const Vec3& direction, uint32_t throughTransform)
{
    GrLightRec* const light = LightOf(handle);
    ED_ASSERT(light->kind == GR_LIGHT_DIRECTIONAL);
    Vec3 v = direction;
    if (throughTransform)
        v = GrMatrixTransformDirection(GrTransGetTop(2), v);
    // Normalised after the transform, so that scaling in the matrix doesn't affect the stored
    // length. No File call is needed: a directional light stays in the list whatever its
    // direction.
    Vec3NormalizeTo(&light->vector, v);
    ReleaseSlot(light);
}

void GrLightSetPosition(HGrLight handle, const Vec3& position, uint32_t throughTransform)
{
    GrLightRec* const light = LightOf(handle);
    ED_ASSERT(light->kind == GR_LIGHT_POINT);
    Vec3 p = position;
    if (throughTransform)
        p = GrMatrixTransformPoint(GrTransGetTop(2), p);
    // Compared after the transform, in the space the light is stored in. The matrix is applied
    // once, at this call, so a later change of the stack doesn't move the light.
    if (p.x == light->vector.x && p.y == light->vector.y && p.z == light->vector.z)
        return;
    light->vector = p;
    ReleaseSlot(light);
    File(light);
}

HGrLightZone GrLightZoneCreate(uint32_t flags)
{
    return HandleCreate(new CGrLightZone(flags), u"HGrLightZone", GR_KEY_LIGHT_ZONE, nullptr, nullptr);
}

CGrLightZone* GrLightZoneFromHandle(HGrLightZone zone)
{
    CGrLightZone* const object = HandleGetAs<CGrLightZone>(zone, GR_KEY_LIGHT_ZONE);
    ED_ASSERT(object != nullptr);
    return object;
}

void GrLightZoneSetCurrent(HGrLightZone zone)
{
    G().currentZone = GrLightZoneFromHandle(zone);
}

void GrLightZoneResetCurrent()
{
    // Null when no default zone exists yet. DefaultZone fills it in when it makes one.
    G().currentZone = G().defaultZone;
}

CGrLightZone* GrLightZoneGetCurrent()
{
    return G().currentZone;
}

void GrLightZoneSetBounds(HGrLightZone handle, const GrRectF& rect, uint32_t cellsPerSide)
{
    CGrLightZone* const zone = handle != nullptr ? GrLightZoneFromHandle(handle) : G().defaultZone;
    ED_ASSERT(zone != nullptr);
    zone->rect = {rect.x0, rect.y0, rect.x1, rect.y1};
    zone->cellsPerSide = cellsPerSide;
    // Lights held by the old partition go back to the list first, then every
    // light is filed against the new partition.
    if (zone->partition != nullptr) {
        PartitionGatherCells(zone->partition, zone->partition->grid);
        TArray<void*> held;
        PartitionCollectObjects(zone->partition, &held);
        DeletePartition(zone->partition);
        // Must happen before the lights are filed: with the partition null, File puts each of them
        // on the zone's list instead of into the partition just deleted.
        zone->partition = nullptr;
        for (void* object : held)
            File(static_cast<GrLightRec*>(object));
    }
    zone->partition = NewPartition(zone->rect, cellsPerSide);
    for (auto* light = ListHeadT<GrLightRec>(&zone->lights); light;) {
        auto* const next = ListNextT(&zone->lights, light);
        File(light);
        light = next;
    }
}

uint32_t GrLightGetAmbient()
{
    return 0;
}

void GrLightZoneAddRef(CGrLightZone* zone)
{
    zone->RefAdd();
}

void GrLightZoneRelease(CGrLightZone* zone)
{
    zone->RefRelease();
}

// Copies the lights found in the source's list and partition. A light that is off is in neither,
// so it gets no copy.
CGrLightZone* GrLightZoneClone(CGrLightZone* source)
{
    auto* const zone = new CGrLightZone(source->flags);
    zone->rect = source->rect;
    zone->cellsPerSide = source->cellsPerSide;
    if (source->partition != nullptr)
        zone->partition = NewPartition(source->rect, source->cellsPerSide);
    TArray<void*> all;
    for (auto* light = ListHeadT<GrLightRec>(&source->lights); light; light = ListNextT(&source->lights, light))
        all.Add(light);
    if (source->partition != nullptr) {
        PartitionGatherCells(source->partition, source->partition->grid);
        PartitionCollectObjects(source->partition, &all);
    }
    // The copies are held by the zone: each keeps one reference of its own,
    // dropped when the zone dies.
    for (void* object : all) {
        const GrLightRec* const from = static_cast<GrLightRec*>(object);
        // The copy is first filed in the list with infinite ranges. The File call at the end of
        // the loop moves it to its proper place once the real values are in.
        CGrLight* const copy = NewLight(zone, from->kind, 1);
        GrLightRec* const rec = &copy->rec;
        std::memcpy(rec->colour, from->colour, sizeof rec->colour);
        std::memcpy(rec->ambient, from->ambient, sizeof rec->ambient);
        rec->vector = from->vector;
        rec->rangeNear = from->rangeNear;
        rec->rangeFar = from->rangeFar;
        rec->on = from->on;
        // Only a preferred number. If the original holds slot 5, the copy fails the holder test
        // and gets another slot at its first gather.
        rec->slot = from->slot;
        copy->RefAdd();
        File(rec);
    }
    return zone;
}

// Clears *lights but only adds to *claimed, which builds up over a draw batch. Lights in slots 3
// and 5 give *lights = 0b101000. After a return of 0 both masks keep the bits set up to the
// failure.
uint32_t GrLightGather(uint32_t deviceSlot, CGrLightZone* modelZone, CGrLightZone* secondZone, const GrBound& bound,
                       uint32_t pointLights, uint32_t* lights, uint32_t* claimed)
{
    GatherState s{deviceSlot, &bound, pointLights, lights, claimed, 0};
    *lights = 0;
    if (secondZone != nullptr && !GatherZone(&s, secondZone))
        return 0;
    CGrLightZone* const zone = modelZone != nullptr ? modelZone : G().currentZone;
    if (zone == nullptr)
        return 1;
    if (!GatherZone(&s, zone))
        return 0;
    // The test against the default zone keeps its lights from being gathered twice when the
    // model's zone is the default one.
    CGrLightZone* const defaultZone = G().defaultZone;
    if (defaultZone != nullptr && zone != defaultZone && !(zone->flags & GR_LIGHT_ZONE_EXCLUSIVE) &&
        !GatherZone(&s, defaultZone))
        return 0;
    return 1;
}

// Walks from the most recently used end and stops at the first free entry, since free entries
// stand together at the front. The order is left alone and lights keep their slot numbers, so each
// can take its old slot again, and taking it sends its record anew.
void GrLightSlotsForget(uint32_t)
{
    SlotTable& t = G().slots;
    for (uint32_t i = kSlots; i-- > 0;) {
        GrLightRec*& holder = t.holder[t.order[i]];
        if (holder == nullptr)
            break;
        holder = nullptr;
    }
}

void GrLightFrameStats()
{
    // Adds the highest count since the last call, then starts over from 0.
    g_grPerfCounters[kPerfLightPeak] += G().peak;
    G().peak = 0;
}

uint32_t GrLightLiveCount()
{
    return G().live;
}
