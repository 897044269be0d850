// MapSnd: the map's ambient sound sources (MapSnd.h) and the "Sound" row of
// the map's chunk-type table.
#include "Engine/Map/MapSnd.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/MapComponents.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Services/MsChunk.h"

// The sound system's calls, bound weakly as the environment binds the
// graphics engine (EnvGr.h): the program links the sound system; a program
// without it starts no sounds (every start fails).
#define MAPSND_WEAK(f) extern decltype(f) f __attribute__((weak))
// Turns a listener position into the map's ambient sounds. Import checks a chunk, interns its
// sound names and stores squared radii; each update then weighs the sources in reach, fills gaps
// with the defaults, and lets each layer drop stale entries, start missing sounds and set volumes.
// Layer entries borrow their name pointers from the records, which hold the counted references in
// one shared name table. The sound functions may be null, so each is tested before its call.
MAPSND_WEAK(SndPlay);
MAPSND_WEAK(SndStop);
MAPSND_WEAK(SndSetVolume);
#undef MAPSND_WEAK

namespace {

// ---- Interned names ------------------------------------------------------

struct NameNode {
    std::u16string text;
    uint32_t count = 0;
};

// Keyed by the case-insensitive hash; a bucket's nodes are compared
// ignoring case. Main thread only.
std::unordered_multimap<uint32_t, NameNode*>& NameTable()
{
    static auto* table = new std::unordered_multimap<uint32_t, NameNode*>();
    return *table;
}

// The hash narrows the search and the comparison settles collisions. Adding and counting compare
// text ignoring case; releasing compares addresses, so only the pointer MapSndNameAdd returned
// matches. The hash reads the text either way, so the name must still be alive.
NameNode* FindName(const char16_t* name, bool byPointer)
{
    auto range = NameTable().equal_range(StrHashIW(name));
    for (auto it = range.first; it != range.second; ++it) {
        NameNode* const node = it->second;
        if (byPointer ? node->text.c_str() == name : StrCmpNIW(node->text.c_str(), name) == 0)
            return node;
    }
    return nullptr;
}

// ---- Layers --------------------------------------------------------------

constexpr uint32_t kFadeStop = 1000;      // an entry no longer refreshed
constexpr uint32_t kFadeDisable = 500;    // a layer switched off
constexpr uint32_t kMaxPlaying = 4;

// Clears the handle after closing it, so a second call on the same entry does nothing.
void CloseSound(MapSndEntry& e, bool fade, uint32_t fadeMs)
{
    if (!e.sound)
        return;
    if (SndStop)
        SndStop(e.sound, fade ? fadeMs : 0);
    HandleClose(e.sound);
    e.sound = nullptr;
}

void LayerStopAll(MapSndLayer& layer, bool fade, uint32_t fadeMs)
{
    for (MapSndEntry& e : layer.entries)
        CloseSound(e, fade, fadeMs);
    layer.entries.clear();
}

// Switching on starts nothing by itself: the entries were dropped, and the next MapSndUpdate has
// to add them again.
void LayerEnable(MapSndLayer& layer, bool on)
{
    layer.enabled = on ? 1 : 0;
    if (!on)
        LayerStopAll(layer, true, kFadeDisable);
}

// Records a weight for the current generation. Entries are matched by key, so a source already
// playing keeps its sound; its first weight in a generation replaces the old one and further ones
// add up. A new entry stays without a sound until LayerUpdate starts it.
void LayerAdd(MapSndLayer& layer, int32_t key, const char16_t* name, float weight)
{
    if (!layer.enabled)
        return;
    for (MapSndEntry& e : layer.entries) {
        if (e.key != key)
            continue;
        if (e.generation == layer.generation) {
            e.weight += weight;
        } else {
            e.generation = layer.generation;
            e.weight = weight;
        }
        return;
    }
    MapSndEntry e;
    e.generation = layer.generation;
    e.key = key;
    e.name = name;
    e.weight = weight;
    layer.entries.push_back(e);
}

// Generation ascending (unsigned), then weight descending.
bool EntryBefore(const MapSndEntry& a, const MapSndEntry& b)
{
    if (a.generation != b.generation)
        return a.generation < b.generation;
    return a.weight > b.weight;
}

// In-place quicksort with the middle element as pivot.
void SortEntries(std::vector<MapSndEntry>& v, int32_t lo, int32_t hi)
{
    while (lo < hi) {
        // A copy, because the swaps below may move the pivot element itself.
        const MapSndEntry pivot = v[size_t(lo + (hi - lo) / 2)];
        // Signed, since j can end at lo - 1, which is -1 when lo is 0.
        int32_t i = lo, j = hi;
        while (i <= j) {
            while (EntryBefore(v[size_t(i)], pivot))
                ++i;
            while (EntryBefore(pivot, v[size_t(j)]))
                --j;
            if (i <= j) {
                std::swap(v[size_t(i)], v[size_t(j)]);
                ++i;
                --j;
            }
        }
        // Recursing into the smaller part and looping on the larger keeps the recursion shallow.
        if (j - lo < hi - i) {
            SortEntries(v, lo, j);
            lo = i;
        } else {
            SortEntries(v, i, hi);
            hi = j;
        }
    }
}

void LayerUpdate(MapSndLayer& layer, uint32_t flags)
{
    if (!layer.enabled || layer.entries.empty())
        return;
    SortEntries(layer.entries, 0, int32_t(layer.entries.size()) - 1);
    float total = 0.0f;
    size_t i = 0;
    while (i < layer.entries.size()) {
        MapSndEntry& e = layer.entries[i];
        // Removes entries that LayerAdd did not touch in this generation and those at position 4
        // or later. The last entry moves into the freed place, so i must not advance.
        if (e.generation != layer.generation || i >= kMaxPlaying) {
            CloseSound(e, true, kFadeStop);
            e = layer.entries.back();
            layer.entries.pop_back();
            continue;   // look at this position again
        }
        total += e.weight;
        // A failed start is remembered for the life of the entry, so it is not tried at every
        // update. A source that leaves reach loses its entry and gets a fresh try when it returns.
        if (!e.sound && !e.failed) {
            e.sound = SndPlay ? SndPlay(e.name, flags) : nullptr;
            if (!e.sound)
                e.failed = 1;
        }
        ++i;
    }
    // Volumes are shares of the total, but a total below 1 counts as 1 so that a faint source
    // stays faint. Weights 1 and 1 give 0.5 each, while a lone 0.25 stays 0.25 instead of rising
    // to 1.
    if (total < 1.0f)
        total = 1.0f;
    for (MapSndEntry& e : layer.entries)
        if (e.sound && SndSetVolume)
            SndSetVolume(e.sound, e.weight / total);
}

// ---- Chunk reading -------------------------------------------------------

constexpr uint32_t kMagic = 0x6D736E64u;   // the bytes "dnsm" read little-endian
constexpr uint16_t kNoName = 0xFFFF;

uint16_t Get16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void Put16(Array* out, uint32_t v)
{
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    ArrayAppend(out, 1, b, 2);
}

void Put32(Array* out, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    ArrayAppend(out, 1, b, 4);
}

struct Reader {
    const uint8_t* cur;
    const uint8_t* end;
    std::vector<const char16_t*> names;   // the map's sound-name list

    size_t Left() const { return size_t(end - cur); }
};

bool ReadHeader(Reader& r)
{
    if (r.Left() < 8)
        return false;
    const bool ok = Get32(r.cur) == kMagic && Get32(r.cur + 4) == 2;
    r.cur += 8;
    return ok;
}

// A name index: none, or below the list's count.
bool ResolveName(const Reader& r, uint16_t index, const char16_t** out)
{
    *out = nullptr;
    if (index == kNoName)
        return true;
    if (index >= r.names.size())
        return false;
    *out = r.names[index];
    return true;
}

bool ResolveNames(const Reader& r, const uint8_t* p, MapSndRecord* record)
{
    const char16_t* n[2];
    // Both indexes are checked before either name is interned, so a failure leaves no count
    // raised.
    if (!ResolveName(r, Get16(p), &n[0]) || !ResolveName(r, Get16(p + 2), &n[1]))
        return false;
    record->names[0] = MapSndNameAdd(n[0]);
    record->names[1] = MapSndNameAdd(n[1]);
    return true;
}

bool ReadDefaults(Reader& r, MapSndData* s)
{
    if (!MsChunkRead(MS_CHUNK_MODE_COMPACT, &r.cur, r.end, 0, nullptr) || r.Left() < 4)
        return false;
    if (!ResolveNames(r, r.cur, &s->defaults))
        return false;
    r.cur += 4;
    return true;
}

bool ReadSources(Reader& r, MapSndData* s)
{
    if (!MsChunkRead(MS_CHUNK_MODE_COMPACT, &r.cur, r.end, 1, nullptr) || r.Left() < 2)
        return false;
    const uint32_t count = Get16(r.cur);
    r.cur += 2;
    s->sources.reserve(s->sources.size() + count);
    for (uint32_t i = 0; i < count; ++i) {
        if (r.Left() < 24)
            return false;
        const uint8_t* const p = r.cur;
        r.cur += 24;
        // The stored order is inner, outer, middle, the layout MapSndUpgrade also writes by
        // appending the middle radius to the older record.
        const uint32_t inner = Get32(p + 12), outer = Get32(p + 16), middle = Get32(p + 20);
        // Keeps 0 < inner <= middle <= outer, which the weights in MapSndUpdate build on. A
        // dropped source never has its name indexes looked up, so a bad index in it does not fail
        // the import.
        if (inner == 0 || inner > middle || middle > outer)
            continue;   // an unusable source is dropped silently
        MapSndRecord rec;
        rec.x = float(int32_t(Get32(p + 4)));
        rec.y = float(int32_t(Get32(p + 8)));
        rec.inner2 = float(inner) * float(inner);
        rec.middle2 = float(middle) * float(middle);
        rec.outer2 = float(outer) * float(outer);
        if (!ResolveNames(r, p, &rec))
            return false;
        s->sources.push_back(rec);
    }
    return true;
}

bool ReadEnd(Reader& r)
{
    return MsChunkRead(MS_CHUNK_MODE_COMPACT, &r.cur, r.end, 255, nullptr);
}

void RecordRelease(MapSndRecord& rec)
{
    MapSndNameRelease(rec.names[0]);
    MapSndNameRelease(rec.names[1]);
    rec.names[0] = rec.names[1] = nullptr;
}

// ---- The chunk-type table's row ---------------------------------------

bool SoundCreate(MapContext* map, uint32_t, uint32_t, uint32_t, uint32_t, MsProgress*)
{
    map->sounds = MapSndCreate();
    return true;
}

void SoundDestroy(MapContext* map, uint32_t)
{
    MapSndDestroy(static_cast<MapSndData*>(map->sounds));
    map->sounds = nullptr;
}

// A failed import leaves map->sounds null, which MapSndUpdate, MapSndEnable and MapSndDestroy
// accept.
bool SoundImport(MapContext* map, uint32_t, const char16_t*, uint32_t, uint32_t size, const uint8_t* data,
                 const char16_t* deps, MsProgress*)
{
    MapSndData* const s = MapSndImport(data, size, deps);
    if (!s)
        LogMsg(LOG_LEVEL_ERROR, "Map: the sound sources could not be read");
    map->sounds = s;
    return s != nullptr;
}

} // namespace

const MapChunkOps kMapOpsSound = {SoundCreate, SoundDestroy, SoundImport, nullptr};

// Adding "Wind" and then "WIND" returns the same pointer, spelled "Wind", with a count of 2. The
// text is not changed after creation, so the pointer holds until the count reaches 0.
const char16_t* MapSndNameAdd(const char16_t* name)
{
    if (!name)
        return nullptr;
    NameNode* node = FindName(name, false);
    if (!node) {
        node = new NameNode{std::u16string(name), 0};
        NameTable().emplace(StrHashIW(name), node);
    }
    ++node->count;
    return node->text.c_str();
}

void MapSndNameRelease(const char16_t* name)
{
    if (!name)
        return;
    NameNode* const node = FindName(name, true);
    ED_ASSERT(node);
    ED_ASSERT(node->count > 0);
    if (--node->count)
        return;
    // The name points into the node's own text, so the hash is taken and the row erased before the
    // delete.
    auto range = NameTable().equal_range(StrHashIW(name));
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == node) {
            NameTable().erase(it);
            break;
        }
    }
    delete node;
}

uint32_t MapSndNameCount(const char16_t* name)
{
    if (!name)
        return 0;
    const NameNode* const node = FindName(name, false);
    return node ? node->count : 0;
}

MapSndData* MapSndCreate()
{
    return new MapSndData();
}

MapSndData* MapSndImport(const uint8_t* data, uint32_t size, const char16_t* names)
{
    Reader r{data, data ? data + size : data, {}};
    if (names) {
        for (const char16_t* p = names; *p; p += StrLenW(p) + 1)
            r.names.push_back(p);
    }
    MapSndData* s = MapSndCreate();
    // Each reader starts where the previous one stopped, so the order is fixed. A failure partway
    // goes through MapSndDestroy, which gives back the names already interned.
    if (!data || !ReadHeader(r) || !ReadDefaults(r, s) || !ReadSources(r, s) || !ReadEnd(r)) {
        MapSndDestroy(s);
        return nullptr;
    }
    return s;
}

void MapSndDestroy(MapSndData* s)
{
    if (!s)
        return;
    // The entries' borrowed names may end here; stopping the layers afterwards uses only their
    // sound handles.
    RecordRelease(s->defaults);
    for (MapSndRecord& rec : s->sources)
        RecordRelease(rec);
    for (MapSndLayer& layer : s->layers)
        LayerStopAll(layer, false, 0);
    delete s;
}

void MapSndUpdate(MapSndData* s, float x, float y)
{
    if (!s)
        return;
    // A listener point that is no number (a view the server's data broke)
    // gives no weights: the sounds keep the ones they have.
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    MapSndLayer& first = s->layers[0];
    MapSndLayer& second = s->layers[1];
    // Raised before any LayerAdd, so entries that get no weight in this pass keep an older number
    // and LayerUpdate removes them.
    ++first.generation;
    ++second.generation;

    float sum = 0.0f;
    int32_t best = -1;
    float bestD2 = 0.0f;
    for (size_t i = 0; i < s->sources.size(); ++i) {
        const MapSndRecord& src = s->sources[i];
        const float dx = x - src.x, dy = y - src.y;
        const float d2 = dx * dx + dy * dy;
        if (d2 > src.outer2)
            continue;
        if (src.names[0]) {
            // The weight falls with the squared distance: for radii 10 and 20, distance 15 gives
            // (400 - 225) / (400 - 100), about 0.58.
            const float w = d2 < src.inner2 ? 1.0f : (src.outer2 - d2) / (src.outer2 - src.inner2);
            LayerAdd(first, int32_t(i), src.names[0], w);
            sum += w;
        }
        if (!src.names[1])
            continue;
        // Being inside the inner radius beats being inside the middle one, which beats mere reach;
        // within the same zone the nearer source wins, and a tie goes to the later one. So a
        // source 40 away with middle radius 45 beats one 30 away with middle radius 20.
        bool take;
        if (best < 0) {
            take = true;
        } else {
            const MapSndRecord& b = s->sources[size_t(best)];
            const bool inInner = d2 <= src.inner2, inMiddle = d2 <= src.middle2;
            if (bestD2 <= b.inner2)
                take = inInner && d2 <= bestD2;
            else if (bestD2 <= b.middle2)
                take = inMiddle && (inInner || d2 <= bestD2);
            else
                take = inMiddle || d2 <= bestD2;
        }
        if (take) {
            best = int32_t(i);
            bestD2 = d2;
        }
    }
    // The default takes what the sources leave: a sum of 0.3 gives it 0.7, and from 1 on it is not
    // added.
    if (sum < 1.0f && s->defaults.names[0])
        LayerAdd(first, -1, s->defaults.names[0], 1.0f - sum);

    if (best < 0) {
        if (s->defaults.names[1])
            LayerAdd(second, -1, s->defaults.names[1], 1.0f);
    } else {
        const MapSndRecord& b = s->sources[size_t(best)];
        // The best source fades out towards its middle radius, and beyond that the default fades
        // in towards the outer one. With radii 10, 20 and 30, distance 15 gives the source (400 -
        // 225) / 300, about 0.58, and distance 25 gives the default (625 - 400) / 500 = 0.45.
        if (bestD2 <= b.middle2) {
            const float w = bestD2 <= b.inner2 ? 1.0f : (b.middle2 - bestD2) / (b.middle2 - b.inner2);
            LayerAdd(second, best, b.names[1], w);
        } else if (s->defaults.names[1]) {
            LayerAdd(second, -1, s->defaults.names[1], (bestD2 - b.middle2) / (b.outer2 - b.middle2));
        }
    }
    LayerUpdate(first, 0);
    LayerUpdate(second, 3);
}

// The second layer's switch comes first in the parameter list.
void MapSndEnable(MapSndData* s, bool secondLayer, bool firstLayer)
{
    if (!s)
        return;
    LayerEnable(s->layers[1], secondLayer);
    LayerEnable(s->layers[0], firstLayer);
}

bool MapSndUpgrade(const uint8_t* data, uint32_t size, Array* out)
{
    if (!data || !out)
        return false;
    const uint8_t* cur = data;
    const uint8_t* const end = data + size;
    // The header: magic and version 1.
    if (size < 8 || Get32(cur) != kMagic || Get32(cur + 4) != 1)
        return false;
    cur += 8;
    // The new chunk is built aside and appended to out only on success; every break below leads to
    // the one ArrayFree.
    Array result;
    ArrayInit(&result);
    bool ok = false;
    do {
        Put32(&result, kMagic);
        Put32(&result, 2);
        // The defaults: two name indexes, copied.
        uint32_t body = 0;
        if (!MsChunkRead(MS_CHUNK_MODE_SIZED, &cur, end, 0, &body) || body != 4)
            break;
        MsChunkWrite(MS_CHUNK_MODE_COMPACT, 0, 0, nullptr, &result);
        ArrayAppend(&result, 1, cur, 4);
        cur += body;
        // The sources: 20-byte records written as 24 bytes with a middle
        // radius halfway between the inner and the outer one.
        if (!MsChunkRead(MS_CHUNK_MODE_SIZED, &cur, end, 1, &body) || body < 2)
            break;
        const uint32_t count = Get16(cur);
        // The body must be exactly the 2-byte count and 20 bytes a source, 62 for 3 sources, so
        // the loop below ends at the body's end.
        if (body != 2 + 20u * count)
            break;
        cur += 2;
        MsChunkWrite(MS_CHUNK_MODE_COMPACT, 1, 0, nullptr, &result);
        Put16(&result, count);
        for (uint32_t i = 0; i < count; ++i, cur += 20) {
            ArrayAppend(&result, 1, cur, 20);
            const float mid = (float(Get32(cur + 12)) + float(Get32(cur + 16))) * 0.5f;
            Put32(&result, uint32_t(std::nearbyint(double(mid))));
        }
        // What follows: up to two sub-chunks, the last of them the end. A
        // compact chunk cannot carry a body the import does not know, so
        // sub-chunks other than the end are left out.
        bool ended = false;
        // One other sub-chunk may stand before the end; with two, the loop runs out and the
        // conversion fails.
        for (int k = 0; k < 2 && !ended; ++k) {
            uint32_t id = 0;
            if (!MsChunkReadAny(MS_CHUNK_MODE_SIZED, &cur, end, &id, &body))
                break;
            cur += body;
            ended = id == 255;
        }
        if (!ended)
            break;
        MsChunkWrite(MS_CHUNK_MODE_COMPACT, 255, 0, nullptr, &result);
        ok = true;
    } while (false);
    if (ok)
        ArrayAppend(out, 1, ArrayCount(&result) ? ArrayAt(&result, 1, 0) : nullptr, ArrayCount(&result));
    ArrayFree(&result);
    return ok;
}
